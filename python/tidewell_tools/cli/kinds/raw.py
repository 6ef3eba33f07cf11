"""Raw little-endian float samples without a header, channels interleaved frame by frame."""

from __future__ import annotations

import os
from collections.abc import Iterator
from typing import Any, BinaryIO

import numpy as np

from ...arrays import Signal
from ..errors import FileError
from ..recording import Layout, channels_first, frames_of

DTYPES: dict[str, np.dtype[Any]] = {"f32": np.dtype("<f4"), "f64": np.dtype("<f8")}
SUFFIX_DTYPES = {".f32": "f32", ".f64": "f64"}


class RawSource:
    def __init__(self, file: BinaryIO, dtype: str, channels: int, rate: float | None) -> None:
        self._file = file
        self._stored = DTYPES[dtype]
        self._frame = self._stored.itemsize * channels
        size = os.fstat(file.fileno()).st_size
        if size % self._frame:
            raise FileError(f"{size} bytes is not a whole number of {channels}-channel {dtype} frames")
        frames = size // self._frame
        self._channels = channels
        shape = (frames,) if channels == 1 else (channels, frames)
        source = {"kind": "raw", "dtype": self._stored.str, "time_axis": 0}
        self.layout = Layout(shape, self._stored.newbyteorder("="), source, rate)

    def blocks(self, length: int) -> Iterator[Signal]:
        self._file.seek(0)
        for start in range(0, self.layout.shape[-1], length):
            want = min(length, self.layout.shape[-1] - start) * self._frame
            data = self._file.read(want)
            if len(data) != want:
                raise FileError("cut short while reading")
            frames = np.frombuffer(data, dtype=self._stored).reshape(-1, self._channels)
            yield channels_first(frames, self.layout.dtype)


class RawSink:
    def __init__(self, file: BinaryIO, layout: Layout, dtype: np.dtype[Any]) -> None:
        if len(layout.shape) > 2:
            raise FileError(f"raw samples hold time x channels, not an array of shape {layout.shape}")
        self._file = file
        self._dtype = dtype.newbyteorder("<")

    def write(self, block: Signal) -> None:
        self._file.write(np.ascontiguousarray(frames_of(block), dtype=self._dtype).tobytes())

    def close(self) -> None:
        pass
