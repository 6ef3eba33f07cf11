"""What readers and writers of each kind of file share: the shape of the samples, what the input
was, and the conversions between integer samples and the floats the codec takes."""

from __future__ import annotations

import math
from collections.abc import Iterator
from dataclasses import dataclass, field
from typing import Any, Protocol, cast

import numpy as np
import numpy.typing as npt

from ..arrays import Signal


@dataclass(frozen=True)
class Layout:
    """Samples as the container holds them (time on the last axis) and what they were before.

    ``source`` is stored in the container's metadata so that decompressing can restore the input's
    kind: ``kind`` ("sound", "npy", "csv", "raw"), ``time_axis`` (where time was in the input's
    axes), and per kind the sample type (``format`` and ``subtype`` of a sound file, ``dtype`` of
    an array), the CSV ``delimiter`` and ``columns``.
    """

    shape: tuple[int, ...]
    dtype: np.dtype[Any]
    source: dict[str, Any] = field(default_factory=dict)
    rate: float | None = None

    @classmethod
    def stored(cls, shape: tuple[int, ...], dtype: np.dtype[Any], metadata: dict[str, Any]) -> Layout:
        """The layout a container's metadata records; whatever is not understood is left out."""
        source = metadata.get("source")
        rate = metadata.get("rate_hz")
        usable_rate = isinstance(rate, (int, float)) and not isinstance(rate, bool) and 0 < rate < math.inf
        return cls(
            shape, dtype, source if isinstance(source, dict) else {}, float(cast(float, rate)) if usable_rate else None
        )

    @property
    def samples(self) -> int:
        return int(np.prod(self.shape, dtype=np.int64))

    def source_shape(self) -> tuple[int, ...]:
        """The shape in the input's own axis order."""
        axis = self.time_axis()
        return (*self.shape[:-1][:axis], self.shape[-1], *self.shape[:-1][axis:])

    def time_axis(self) -> int:
        axis = self.source.get("time_axis", len(self.shape) - 1)
        return axis if isinstance(axis, int) and 0 <= axis < len(self.shape) else len(self.shape) - 1

    def metadata(self) -> dict[str, Any]:
        stored: dict[str, Any] = {"source": self.source}
        if self.rate is not None:
            stored["rate_hz"] = self.rate
        return stored


class Source(Protocol):
    layout: Layout

    def blocks(self, length: int) -> Iterator[Signal]:
        """The samples from the start, ``length`` per row at a time, each of shape (*shape[:-1], k)."""
        ...


class Sink(Protocol):
    def write(self, block: Signal) -> None: ...

    def close(self) -> None:
        """Finish the file; the block that opened it still owns the file object."""
        ...


def working_dtype(stored: np.dtype[Any]) -> np.dtype[Any]:
    """The float type that holds every value of ``stored`` exactly, or as nearly as the codec can."""
    exact_in_float32 = stored.itemsize <= (4 if stored.kind == "f" else 2)
    return np.dtype(np.float32 if exact_in_float32 else np.float64)


def channels_first(frames: npt.NDArray[Any], dtype: np.dtype[Any]) -> Signal:
    """Interleaved frames (k, channels) as the container's rows (channels, k); mono stays 1-D."""
    rows = frames[:, 0] if frames.shape[1] == 1 else frames.T
    return np.ascontiguousarray(rows, dtype=dtype)


def frames_of(block: Signal) -> Signal:
    """The container's rows (channels, k) as interleaved frames (k, channels)."""
    return block.reshape(-1, block.shape[-1]).T


def rounded(values: Signal, low: float, high: float, scale: float = 1.0) -> npt.NDArray[np.float64]:
    """``values`` times ``scale`` rounded to whole numbers and clipped to ``low``..``high``; NaN is 0."""
    scaled = np.rint(np.nan_to_num(values.astype(np.float64) * scale, nan=0.0))
    return np.clip(scaled, low, high)


def in_dtype(values: Signal, dtype: np.dtype[Any]) -> npt.NDArray[Any]:
    """``values`` converted to ``dtype``: integers rounded and clipped, floats as they are."""
    if dtype.kind not in "iu":
        return values.astype(dtype, copy=False)
    limits = np.iinfo(dtype)
    high = float(limits.max)
    if int(high) > limits.max:  # 64-bit: the float nearest the maximum lies beyond it
        high = float(np.nextafter(high, 0.0))
    return rounded(values, float(limits.min), high).astype(dtype)
