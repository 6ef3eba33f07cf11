"""What readers and writers of each kind of file share: the recording as the container holds it
(channels x time), what the input was, and the conversions between integer samples and the floats
the codec takes."""

from __future__ import annotations

import math
from collections.abc import Iterator, Sequence
from dataclasses import dataclass, field, replace
from typing import Any, Protocol, cast

import numpy as np
import numpy.typing as npt

from ..arrays import Signal
from ..target import Target


@dataclass(frozen=True)
class Recording:
    """Samples as the container holds them, time on the last axis (channels x time), and what they
    were before.

    ``source`` is stored in the container's metadata so that decompressing can restore the input's
    kind: ``kind`` (a name of :data:`kinds.KINDS`) and per kind the sample type (``format`` and
    ``subtype`` of a sound file, ``dtype`` of an array), where time was in an array's axes
    (``time_axis``), the CSV ``delimiter`` and ``columns``, and what a kind records of each row
    (``channels``). ``start`` is the sample of the stored recording that a window starts at.
    """

    shape: tuple[int, ...]
    dtype: np.dtype[Any]
    source: dict[str, Any] = field(default_factory=dict)
    rate: float | None = None
    start: int = 0
    # What one unit of the quality options is in the samples: integer PCM is kept as its integers,
    # while its bounds are given, as for every sound file, in full-scale units (-1 to 1).
    unit: float = 1.0
    # The value the file itself marks missing samples with (WFDB's invalid sample), kept exactly
    # as a fill value unless --missing names another.
    missing: int | float | None = None

    @classmethod
    def stored(cls, shape: tuple[int, ...], dtype: np.dtype[Any], metadata: dict[str, Any]) -> Recording:
        """The recording a container's metadata records; whatever is not understood is left out."""
        source = metadata.get("source")
        rate = metadata.get("rate_hz")
        usable_rate = isinstance(rate, (int, float)) and not isinstance(rate, bool) and 0 < rate < math.inf
        return cls(
            shape, dtype, source if isinstance(source, dict) else {}, float(cast(float, rate)) if usable_rate else None
        )

    @property
    def samples(self) -> int:
        return int(np.prod(self.shape, dtype=np.int64))

    @property
    def channels(self) -> int:
        """Rows along time: 1 for a 1-D signal."""
        return int(np.prod(self.shape[:-1], dtype=np.int64))

    def window(self, rows: Sequence[int] | None, start: int, stop: int) -> Recording:
        """Samples ``start`` to ``stop`` of ``rows`` (all of them, in their shape, when None): the
        source's lists of one entry per row keep those of the rows taken."""
        if rows is None:
            return replace(self, shape=(*self.shape[:-1], stop - start), start=self.start + start)
        source = {
            key: [value[row] for row in rows] if key in PER_ROW and isinstance(value, list) else value
            for key, value in self.source.items()
        }
        return replace(self, shape=(len(rows), stop - start), source=source, start=self.start + start)

    def metadata(self) -> dict[str, Any]:
        stored: dict[str, Any] = {"source": self.source}
        if self.rate is not None:
            stored["rate_hz"] = self.rate
        return stored


PER_ROW = ("columns", "channels")  # the source's entries that are lists of one item per row


class Source(Protocol):
    recording: Recording

    def blocks(self, length: int) -> Iterator[Signal]:
        """The samples from the start, ``length`` per row at a time, each of shape (*shape[:-1], k)."""
        ...

    def close(self) -> None:
        """Let go of the file; whoever opened the file object still owns it."""
        ...


class Sink(Protocol):
    def write(self, block: Signal) -> None: ...

    def close(self) -> None:
        """Finish the file, or let go of it after a failure; whoever opened the file object still owns it."""
        ...


class WholeSink:
    """A sink for a format whose library writes a whole recording at once: the blocks are gathered
    and :meth:`finish` writes them, as rows x time, once every sample has come (after a failure
    nothing is written)."""

    def __init__(self, recording: Recording) -> None:
        self._recording = recording
        self._blocks: list[Signal] = []

    def write(self, block: Signal) -> None:
        self._blocks.append(block.reshape(-1, block.shape[-1]))

    def close(self) -> None:
        if sum(block.shape[-1] for block in self._blocks) != self._recording.shape[-1]:
            return  # a failure came first: nothing to finish
        self.finish(np.concatenate(self._blocks, axis=1) if self._blocks else np.empty((0, 0)))

    def finish(self, rows: Signal) -> None:
        raise NotImplementedError


def stored_dtype(source: dict[str, Any]) -> np.dtype[Any] | None:
    """The real dtype an array or raw input was stored in, as its recorded source says."""
    try:
        dtype = np.dtype(str(source["dtype"]))
    except (KeyError, TypeError):
        return None
    return dtype if dtype.kind in "fiu" else None


def working_dtype(stored: np.dtype[Any]) -> np.dtype[Any]:
    """The float type that holds every value of ``stored`` exactly, or as nearly as the codec can."""
    exact_in_float32 = stored.itemsize <= (4 if stored.kind == "f" else 2)
    return np.dtype(np.float32 if exact_in_float32 else np.float64)


def channels_first(frames: npt.NDArray[Any], dtype: np.dtype[Any]) -> Signal:
    """Interleaved frames (k, channels) as the container's rows (channels, k); mono stays 1-D."""
    rows = frames[:, 0] if frames.shape[1] == 1 else frames.T
    return np.ascontiguousarray(rows, dtype=dtype)


def frames_of(block: Signal) -> Signal:
    """The container's rows (channels, k) as interleaved frames (k, channels): a view."""
    return block.reshape(-1, block.shape[-1]).T


def interleaved(block: Signal, dtype: npt.DTypeLike | None = None) -> npt.NDArray[Any]:
    """The container's rows (channels, k) copied into interleaved frames (k, channels) of
    ``dtype`` (the block's own by default). Copied a row at a time: numpy copies a whole
    transposed array with its short axis innermost, five times as slowly, and this runs on the
    thread that writes the file while the others decode."""
    rows = block.reshape(-1, block.shape[-1])
    frames = np.empty(rows.shape[::-1], block.dtype if dtype is None else dtype)
    for channel, row in enumerate(rows):
        frames[:, channel] = row
    return frames


def in_dtype(values: Signal, dtype: np.dtype[Any]) -> npt.NDArray[Any]:
    """``values`` converted to ``dtype``: integers rounded and clipped, floats as they are."""
    if dtype.kind not in "iu":
        return values.astype(dtype, copy=False)
    limits = np.iinfo(dtype)
    high = float(limits.max)
    if int(high) > limits.max:  # 64-bit: the float nearest the maximum lies beyond it
        high = float(np.nextafter(high, 0.0))
    whole = np.rint(np.nan_to_num(values.astype(np.float64), nan=0.0))  # NaN is 0
    return np.clip(whole, float(limits.min), high).astype(dtype)


def in_samples(target: Target | None, unit: float) -> Target | None:
    """``target`` as the samples measure it: errors given in units of ``unit`` samples."""
    if target is None or unit == 1.0 or target.kind not in ("max_error", "rms_error"):
        return target
    return Target(target.kind, target.value * unit)
