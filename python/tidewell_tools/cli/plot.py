"""The report drawn: the rate-distortion curve of the ladder beside one setting's restored signal
over a window, with its error below. matplotlib is an optional extra."""

from __future__ import annotations

import math
from typing import Any

import numpy as np

from .errors import FileError, need
from .files import open_output
from .report import Row, Trace, snr_db

FORMATS = (".png", ".svg", ".pdf")


def matplotlib_figure() -> Any:
    """matplotlib's Figure class, without pyplot, so no display is ever needed."""
    need("matplotlib", "matplotlib", "plot", "--plot")
    return need("matplotlib.figure", "matplotlib", "plot", "--plot").Figure


def draw(
    path: str,
    *,
    title: str,
    rows: list[Row],
    deviation: float,
    samples: int,
    shown: int,
    trace: Trace,
    bound: float | None,
    rate: float | None,
    force: bool,
) -> None:
    figure = matplotlib_figure()(figsize=(12, 5.5), layout="constrained")
    grid = figure.add_gridspec(2, 2, width_ratios=(1.0, 1.6), height_ratios=(2.0, 1.0))
    curve = figure.add_subplot(grid[:, 0])
    signal = figure.add_subplot(grid[0, 1])
    error = figure.add_subplot(grid[1, 1], sharex=signal)

    reached = [(i, row) for i, row in enumerate(rows) if row.problem is None and samples]
    bits = [8 * row.size / samples for _, row in reached]
    snrs = [snr_db(deviation, row.squared_error) for _, row in reached]
    curve.plot(bits, snrs, "o-", color="tab:blue")
    curve.margins(x=0.25, y=0.1)
    for (index, row), x, y in zip(reached, bits, snrs, strict=True):
        if math.isfinite(y):
            weight = "bold" if index == shown else "normal"
            curve.annotate(row.label, (x, y), textcoords="offset points", xytext=(6, -10), fontsize=8, weight=weight)
            if index == shown:
                curve.plot([x], [y], "o", color="tab:orange", markersize=9)
    curve.set_xlabel("bits per sample")
    curve.set_ylabel("SNR (dB)")
    curve.set_title("rate and distortion")
    curve.grid(alpha=0.3)

    label = rows[shown].label
    times = (trace.start + np.arange(len(trace.original))) / (rate or 1.0)
    signal.plot(times, trace.original, color="black", linewidth=1.0, label="original")
    signal.plot(times, trace.restored, color="tab:orange", linewidth=0.9, linestyle="--", label=f"restored, {label}")
    signal.set_title("first channel")
    signal.legend(loc="upper right", fontsize=8)
    error.plot(times, trace.restored - trace.original, color="tab:red", linewidth=0.8)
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


def check_format(path: str) -> None:
    if not path.lower().endswith(FORMATS):
        raise FileError(f"cannot draw this kind of file; name it {', '.join(FORMATS)}", path)
