"""Raw little-endian float samples without a header, channels interleaved frame by frame."""

from __future__ import annotations

import os
from collections.abc import Iterator
from typing import Any, BinaryIO

import numpy as np

from ...arrays import Signal
from ..errors import FileError
from ..recording import Recording, channels_first, interleaved, stored_dtype
from .options import ReadOptions, WriteOptions

DTYPES: dict[str, np.dtype[Any]] = {"f32": np.dtype("<f4"), "f64": np.dtype("<f8")}
SUFFIX_DTYPES = {".f32": "f32", ".f64": "f64"}


def looks_like(head: bytes) -> bool:
    return False  # raw samples have nothing to know them by: their name or --dtype says them


def sample_bytes(source: dict[str, Any]) -> int | None:
    dtype = stored_dtype(source)
    return dtype.itemsize if dtype is not None else None


class RawSource:
    """Samples of the dtype --dtype gives, else the one the name's suffix says."""

    def __init__(self, file: BinaryIO, options: ReadOptions) -> None:
        dtype = options.raw_dtype or SUFFIX_DTYPES[options.suffix]
        channels = options.channels
        self._file = file
        self._stored = DTYPES[dtype]
        self._frame = self._stored.itemsize * channels
        size = os.fstat(file.fileno()).st_size
        if size % self._frame:
            raise FileError(f"{size} bytes is not a whole number of {channels}-channel {dtype} frames")
        frames = size // self._frame
        self._channels = channels
        shape = (frames,) if channels == 1 else (channels, frames)
        source = {"kind": "raw", "dtype": self._stored.str}
        self.recording = Recording(shape, self._stored.newbyteorder("="), source, options.rate)

    def blocks(self, length: int) -> Iterator[Signal]:
        self._file.seek(0)
        total = self.recording.shape[-1]
        for start in range(0, total, length):
            want = min(length, total - start) * self._frame
            data = self._file.read(want)
            if len(data) != want:
                raise FileError("cut short while reading")
            frames = np.frombuffer(data, dtype=self._stored).reshape(-1, self._channels)
            yield channels_first(frames, self.recording.dtype)

    def close(self) -> None:
        pass


class RawSink:
    """Samples of the dtype the name's suffix says, else the input's if it was raw, else the working one."""

    def __init__(self, file: BinaryIO, recording: Recording, options: WriteOptions) -> None:
        if len(recording.shape) > 2:
            raise FileError(f"raw samples hold interleaved channels, not an array of shape {recording.shape}")
        named = SUFFIX_DTYPES.get(options.suffix)
        from_raw = stored_dtype(recording.source) if recording.source.get("kind") == "raw" else None
        dtype = DTYPES[named] if named else from_raw or recording.dtype
        self._file = file
        self._dtype = dtype.newbyteorder("<")

    def write(self, block: Signal) -> None:
        self._file.write(interleaved(block, self._dtype).data)

    def close(self) -> None:
        pass
