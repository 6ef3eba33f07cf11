"""A ladder of settings tried on one recording, a block at a time: size, error and speed of each."""

from __future__ import annotations

import math
import time
from dataclasses import dataclass, field

import numpy as np
import numpy.typing as npt

from ..arrays import Signal
from ..container import decode, encode
from ..settings import Settings
from .kinds import sample_bytes
from .recording import Layout, Source
from .progress import Progress


@dataclass
class Row:
    """What one setting cost and kept."""

    label: str
    size: int = 0
    compress_seconds: float = 0.0
    decompress_seconds: float = 0.0
    max_error: float = 0.0
    squared_error: float = 0.0
    problem: str | None = None


@dataclass
class Trace:
    """One channel over a window: the input and what one setting restored."""

    start: int
    original: npt.NDArray[np.float64]
    restored: npt.NDArray[np.float64] = field(default_factory=lambda: np.empty(0))

    def take(self, block_start: int, block: Signal, into: npt.NDArray[np.float64]) -> None:
        row = block.reshape(-1, block.shape[-1])[0]
        low = max(self.start, block_start)
        high = min(self.start + len(into), block_start + len(row))
        if low < high:
            into[low - self.start : high - self.start] = row[low - block_start : high - block_start]


class Spread:
    """Each row's sum of squared deviations from its mean over the finite samples, merged block by
    block (pairwise, so a large offset does not swamp it)."""

    def __init__(self, rows: int) -> None:
        self.count = np.zeros(rows)
        self.mean = np.zeros(rows)
        self.deviation = np.zeros(rows)

    def add(self, block: Signal) -> None:
        values = block.reshape(-1, block.shape[-1]).astype(np.float64)
        finite = np.isfinite(values)
        count = finite.sum(axis=1)
        mean = np.where(finite, values, 0.0).sum(axis=1) / np.maximum(count, 1)
        deviation = (np.where(finite, values - mean[:, None], 0.0) ** 2).sum(axis=1)
        total = self.count + count
        delta = mean - self.mean
        self.deviation += deviation + delta**2 * self.count * count / np.maximum(total, 1)
        self.mean += delta * count / np.maximum(total, 1)
        self.count = total


def run(
    name: str,
    source: Source,
    ladder: list[tuple[str, Settings]],
    shown: int,
    window: tuple[int, int],
    *,
    quiet: bool,
) -> tuple[list[Row], float, Trace]:
    """Every setting tried on the whole input: the rows, the input's total squared deviation, and
    the window of the first channel restored by setting ``shown``."""
    layout = source.layout
    rows = int(np.prod(layout.shape[:-1], dtype=np.int64))
    spread = Spread(rows)
    trace = Trace(window[0], np.zeros(window[1] - window[0]), np.zeros(window[1] - window[0]))
    results = []
    with Progress(name, layout.samples * len(ladder), enabled=not quiet) as progress:
        for index, (label, settings) in enumerate(ladder):
            row = Row(label)
            try:
                start = 0
                for block in source.blocks(settings.chunk_samples):
                    restored = _try(row, block, settings)
                    if index == 0:
                        spread.add(block)
                    if index == shown:
                        trace.take(start, block, trace.original)
                        trace.take(start, restored, trace.restored)
                    start += block.shape[-1]
                    progress.advance(block.size)
            except ValueError as error:  # a target that some chunk cannot reach
                row.problem = " ".join(str(error).split())
            results.append(row)
    return results, float(spread.deviation.sum()), trace


def _try(row: Row, block: Signal, settings: Settings) -> Signal:
    started = time.perf_counter()
    blob = encode(block, target=settings.target, options=settings.options.to_options(), chunk_samples=block.shape[-1])
    coded = time.perf_counter()
    restored = decode(blob)
    row.compress_seconds += coded - started
    row.decompress_seconds += time.perf_counter() - coded
    row.size += len(blob)
    error = restored.astype(np.float64) - block.astype(np.float64)
    error = error[np.isfinite(block)]
    if error.size:
        row.max_error = max(row.max_error, float(np.max(np.abs(error))))
        row.squared_error += float(np.dot(error, error))
    return restored


def snr_db(deviation: float, squared_error: float) -> float:
    if squared_error == 0.0:
        return math.inf
    return 10.0 * math.log10(deviation / squared_error) if deviation > 0.0 else -math.inf


def table(layout: Layout, rows: list[Row], deviation: float) -> list[str]:
    samples = max(layout.samples, 1)
    original = layout.samples * sample_bytes(layout.source, layout.dtype)
    head = f"{'setting':<22}{'bits/sample':>12}{'ratio':>10}{'SNR dB':>9}{'max error':>12}"
    lines = [head + f"{'compress MB/s':>15}{'decompress MB/s':>17}"]
    for row in rows:
        if row.problem is not None:
            lines.append(f"{row.label:<22}  not reachable: {row.problem}")
            continue
        speed = [original / 1e6 / s if s > 0 else math.inf for s in (row.compress_seconds, row.decompress_seconds)]
        lines.append(
            f"{row.label:<22}{8 * row.size / samples:>12.3f}{original / max(row.size, 1):>9.2f}:1"
            f"{snr_db(deviation, row.squared_error):>9.2f}{row.max_error:>12.4g}{speed[0]:>15.1f}{speed[1]:>17.1f}"
        )
    return lines
