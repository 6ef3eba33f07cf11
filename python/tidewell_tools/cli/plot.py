"""The report drawn: the rate-distortion curve of the ladder beside one setting's restored signal
over a window, with its error below. matplotlib is an optional extra."""

from __future__ import annotations

from typing import Any

import numpy as np
import numpy.typing as npt

from .errors import FileError, need
from .files import open_output

FORMATS = (".png", ".svg", ".pdf")


def matplotlib_figure() -> Any:
    """matplotlib's Figure class, without pyplot, so no display is ever needed."""
    need("matplotlib", "matplotlib", "plot", "--plot")
    return need("matplotlib.figure", "matplotlib", "plot", "--plot").Figure


def check_format(path: str) -> None:
    if not path.lower().endswith(FORMATS):
        raise FileError(f"cannot draw this kind of file; name it {', '.join(FORMATS)}", path)


def draw(
    path: str,
    *,
    title: str,
    points: list[tuple[str, float, float]],
    shown: str,
    times: npt.NDArray[np.float64],
    original: npt.NDArray[np.float64],
    restored: npt.NDArray[np.float64],
    bound: float | None,
    rate: float | None,
    force: bool,
) -> None:
    """``points`` are the ladder's reached settings as (label, bits per sample, SNR dB); ``shown``
    is the label of the one whose restored signal is drawn."""
    figure = matplotlib_figure()(figsize=(12, 5.5), layout="constrained")
    grid = figure.add_gridspec(2, 2, width_ratios=(1.0, 1.6), height_ratios=(2.0, 1.0))
    curve = figure.add_subplot(grid[:, 0])
    signal = figure.add_subplot(grid[0, 1])
    error = figure.add_subplot(grid[1, 1], sharex=signal)

    finite = [(label, x, y) for label, x, y in points if np.isfinite(y)]
    curve.plot([x for _, x, _ in finite], [y for _, _, y in finite], "o-", color="tab:blue")
    curve.margins(x=0.25, y=0.1)
    for number, (label, x, y) in enumerate(finite):
        # Neighbours' labels below and above their points, so that close points' labels do not overlap.
        curve.annotate(
            label,
            (x, y),
            textcoords="offset points",
            xytext=(8, -12) if number % 2 == 0 else (8, 6),
            fontsize=8,
            weight="bold" if label == shown else "normal",
        )
        if label == shown:
            curve.plot([x], [y], "o", color="tab:orange", markersize=9)
    curve.set_xlabel("bits per sample")
    curve.set_ylabel("SNR (dB)")
    curve.set_title("rate and distortion")
    curve.grid(alpha=0.3)

    signal.plot(times, original, color="black", linewidth=1.0, label="original")
    signal.plot(times, restored, color="tab:orange", linewidth=0.9, linestyle="--", label=f"restored, {shown}")
    signal.set_title("first channel")
    signal.legend(loc="upper right", fontsize=8)
    error.plot(times, restored - original, color="tab:red", linewidth=0.8)
    if bound is not None:
        for level in (-bound, bound):
            error.axhline(level, color="gray", linestyle=":", linewidth=1.0)
    error.set_ylabel("error")
    error.set_xlabel("seconds" if rate else "sample")
    for axes in (signal, error):
        axes.grid(alpha=0.3)
    figure.suptitle(title)

    with open_output(path, force=force, seekable=False) as file:
        figure.savefig(file, format=path.rsplit(".", 1)[-1].lower())
