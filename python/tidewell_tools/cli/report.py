"""tidewell report: a ladder of settings tried on one recording, a block at a time, the blocks
coded on -T threads: size, error and speed of each, and a plot of them."""

from __future__ import annotations

import argparse
import contextlib
import math
import os
import time
from collections import deque
from concurrent.futures import Future, ThreadPoolExecutor
from dataclasses import dataclass, field, replace

import numpy as np
import numpy.typing as npt

from ..arrays import Signal
from ..container import decode, encode
from ..settings import Settings
from ..stream import thread_count
from . import arguments, plot
from .errors import STDIO, FileError, each
from .files import check_output, open_input
from .kinds import open_source, original_bytes
from .progress import Progress
from .recording import Recording, Source, in_samples


def run(args: argparse.Namespace, parser: arguments.Parser) -> int:
    try:
        ladder = arguments.ladder_of(args)
    except ValueError as error:
        parser.error(str(error))
    if args.show is not None and args.show > len(ladder):
        parser.error(f"--show {args.show}: the ladder has {len(ladder)} rows")
    shown = len(ladder) // 2 if args.show is None else args.show - 1
    return each([args.input], lambda name: _report(name, args, ladder, shown), debug=args.debug)


def _report(name: str, args: argparse.Namespace, ladder: list[tuple[str, Settings]], shown: int) -> None:
    if args.plot:
        plot.check_format(args.plot)
        check_output(args.plot, force=args.force, source=name)
        plot.matplotlib_figure()
    with (
        open_input(name, seekable=True) as file,
        contextlib.closing(open_source(name, file, arguments.read_options(args))) as source,
    ):
        recording = source.recording
        window = _window(args.window, recording.rate, recording.shape[-1])
        rows, deviation, trace = tried(name, source, ladder, shown, window, quiet=args.quiet, threads=args.threads)
    where = "stdin" if name == STDIO else name
    held = " x ".join(f"{n:,}" for n in recording.shape)
    rate = f" at {recording.rate:g} Hz" if recording.rate else ""
    kind = " ".join(str(recording.source[k]) for k in ("kind", "format", "subtype", "dtype") if k in recording.source)
    print(f"{where}: {held} samples{rate}, {kind}")
    print("\n".join(table(recording, rows, deviation)), flush=True)
    if args.plot:
        target = ladder[shown][1].target
        samples = max(recording.samples, 1)
        plot.draw(
            args.plot,
            title=f"{os.path.basename(where)}: {held} samples{rate}",
            points=[(r.label, 8 * r.size / samples, snr_db(deviation, r.squared_error)) for r in rows if not r.problem],
            shown=rows[shown].label,
            times=(trace.start + np.arange(len(trace.original))) / (recording.rate or 1.0),
            original=trace.original / recording.unit,
            restored=trace.restored / recording.unit,
            bound=target.value if target is not None and target.kind == "max_error" else None,
            rate=recording.rate,
            force=args.force,
        )


def _window(asked: tuple[float, float] | None, rate: float | None, length: int) -> tuple[int, int]:
    """The samples to draw: those asked for (seconds with a rate, else samples), else 2000 mid-signal."""
    if asked is None:
        span = min(length, 2000)
        start = (length - span) // 2
        return start, start + span
    scale = rate or 1.0
    start, stop = round(asked[0] * scale), min(round(asked[1] * scale), length)
    if start >= stop:
        raise FileError(f"the window {asked[0]:g}:{asked[1]:g} lies outside the signal")
    return start, stop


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


@dataclass
class Tried:
    """One block coded and restored with one setting."""

    start: int  # where the block starts in time
    block: Signal
    size: int
    compress_seconds: float
    decompress_seconds: float
    max_error: float
    squared_error: float
    restored: Signal


def tried(
    name: str,
    source: Source,
    ladder: list[tuple[str, Settings]],
    shown: int,
    window: tuple[int, int],
    *,
    quiet: bool,
    threads: int,
) -> tuple[list[Row], float, Trace]:
    """Every setting tried on the whole input: the rows, the input's total squared deviation, and
    the window of the first channel restored by setting ``shown``. Blocks are coded on ``threads``
    threads, each timed on its own, so the speeds are those of one thread."""
    recording = source.recording
    spread = Spread(recording.channels)
    for block in source.blocks(ladder[0][1].chunk_samples):
        spread.add(block)
    trace = Trace(window[0], np.zeros(window[1] - window[0]), np.zeros(window[1] - window[0]))
    results = []
    count = thread_count(threads)
    with (
        Progress(name, recording.samples * len(ladder), enabled=not quiet) as progress,
        ThreadPoolExecutor(count) as pool,
    ):
        for index, (label, given) in enumerate(ladder):
            row = Row(label)
            settings = replace(given, target=in_samples(given.target, recording.unit))
            pending: deque[Future[Tried]] = deque()
            start = 0
            try:
                for block in source.blocks(settings.chunk_samples):
                    pending.append(pool.submit(_try, start, block, settings))
                    start += block.shape[-1]
                    while len(pending) > count:
                        _take(row, pending.popleft().result(), trace if index == shown else None, progress)
                while pending:
                    _take(row, pending.popleft().result(), trace if index == shown else None, progress)
                row.max_error /= recording.unit
            except ValueError as error:  # a target that some chunk cannot reach
                row.problem = " ".join(str(error).split())
            finally:
                for future in pending:
                    future.cancel()
            results.append(row)
    return results, float(spread.deviation.sum()), trace


def _take(row: Row, done: Tried, trace: Trace | None, progress: Progress) -> None:
    row.size += done.size
    row.compress_seconds += done.compress_seconds
    row.decompress_seconds += done.decompress_seconds
    row.max_error = max(row.max_error, done.max_error)
    row.squared_error += done.squared_error
    if trace is not None:
        trace.take(done.start, done.block, trace.original)
        trace.take(done.start, done.restored, trace.restored)
    progress.advance(done.block.size)


def _try(start: int, block: Signal, settings: Settings) -> Tried:
    started = time.perf_counter()
    options = settings.options.to_options()
    blob = encode(block, target=settings.target, options=options, chunk_samples=block.shape[-1], engine=settings.engine)
    coded = time.perf_counter()
    restored = decode(blob)
    decoded = time.perf_counter()
    error = restored.astype(np.float64) - block.astype(np.float64)
    error = error[np.isfinite(block)]
    largest = float(np.max(np.abs(error))) if error.size else 0.0
    squared = float(np.dot(error, error)) if error.size else 0.0
    return Tried(start, block, len(blob), coded - started, decoded - coded, largest, squared, restored)


def snr_db(deviation: float, squared_error: float) -> float:
    if squared_error == 0.0:
        return math.inf
    return 10.0 * math.log10(deviation / squared_error) if deviation > 0.0 else -math.inf


def table(recording: Recording, rows: list[Row], deviation: float) -> list[str]:
    samples = max(recording.samples, 1)
    original = original_bytes(recording)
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
