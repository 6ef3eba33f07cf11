"""NumPy .npy files, read and written in pieces at their offsets, so a file of any size passes
through a block at a time, whichever axis is time. An array comes back with its own axis order;
samples of any other kind come back as channels x time."""

from __future__ import annotations

import os
from collections.abc import Iterator
from typing import Any, BinaryIO

import numpy as np
import numpy.lib.format as npy

from ...arrays import Signal
from ..errors import FileError
from ..recording import Recording, in_dtype, stored_dtype, working_dtype
from .options import ReadOptions, WriteOptions

MAGIC = b"\x93NUMPY"


def looks_like(head: bytes) -> bool:
    return head.startswith(MAGIC)


def sample_bytes(source: dict[str, Any]) -> int | None:
    dtype = stored_dtype(source)
    return dtype.itemsize if dtype is not None else None


class _Pieces:
    """An array stored in C order: for a range of time along ``axis``, the contiguous runs of
    bytes that hold it, one per index over the axes before ``axis``."""

    def __init__(self, shape: tuple[int, ...], axis: int, itemsize: int, offset: int) -> None:
        self.lead = int(np.prod(shape[:axis], dtype=np.int64))
        self.length = shape[axis]
        self.inner = int(np.prod(shape[axis + 1 :], dtype=np.int64))
        self.itemsize = itemsize
        self.offset = offset

    def spans(self, start: int, stop: int) -> Iterator[tuple[int, int]]:
        size = (stop - start) * self.inner * self.itemsize
        for index in range(self.lead):
            yield self.offset + (index * self.length + start) * self.inner * self.itemsize, size


class NpySource:
    def __init__(self, file: BinaryIO, options: ReadOptions) -> None:
        time_axis = options.time_axis
        try:
            version = npy.read_magic(file)
            read_header = {(1, 0): npy.read_array_header_1_0, (2, 0): npy.read_array_header_2_0}.get(version)
            if read_header is None:
                raise FileError(f".npy version {version[0]}.{version[1]} is not supported")
            shape, fortran, stored = read_header(file)
        except ValueError as error:
            raise FileError(f"not a readable .npy file: {error}") from None
        if stored.kind not in "fiu" or stored.hasobject:
            raise FileError(f"dtype {stored} is not supported; give real numbers (floats or integers)")
        if not shape:
            raise FileError("a 0-d array has no time axis")
        if not -len(shape) <= time_axis < len(shape):
            raise FileError(f"--time-axis {time_axis} is out of range for an array of shape {shape}")
        self._file = file
        self._stored = stored
        self._axis = time_axis % len(shape)
        self._fortran = fortran
        # A Fortran-ordered array is the C-ordered one of the reversed shape, transposed.
        c_shape, c_axis = (shape[::-1], len(shape) - 1 - self._axis) if fortran else (shape, self._axis)
        self._c_shape = c_shape
        self._c_axis = c_axis
        self._pieces = _Pieces(c_shape, c_axis, stored.itemsize, file.tell())
        end = self._pieces.offset + int(np.prod(shape, dtype=np.int64)) * stored.itemsize
        if os.fstat(file.fileno()).st_size < end:
            raise FileError(f"cut short: the header promises {end} bytes")
        source = {"kind": "npy", "dtype": stored.str, "time_axis": self._axis}
        container_shape = (*shape[: self._axis], *shape[self._axis + 1 :], shape[self._axis])
        self.recording = Recording(container_shape, working_dtype(stored), source, options.rate)

    def blocks(self, length: int) -> Iterator[Signal]:
        handle = self._file.fileno()
        for start in range(0, self._pieces.length, length):
            stop = min(start + length, self._pieces.length)
            piece = (stop - start) * self._pieces.inner
            buffer = np.empty((self._pieces.lead, piece), dtype=self._stored)
            for row, (offset, size) in zip(buffer, self._pieces.spans(start, stop), strict=True):
                if os.preadv(handle, [row], offset) != size:
                    raise FileError("cut short while reading")
            c_block = buffer.reshape(*self._c_shape[: self._c_axis], stop - start, *self._c_shape[self._c_axis + 1 :])
            block = c_block.T if self._fortran else c_block
            yield np.ascontiguousarray(np.moveaxis(block, self._axis, -1), dtype=self.recording.dtype)

    def close(self) -> None:
        pass


class NpySink:
    """Writes an array as it was read (axis order and dtype, integers rounded and clipped), and
    anything else as channels x time in the working dtype."""

    def __init__(self, file: BinaryIO, recording: Recording, options: WriteOptions) -> None:
        source = recording.source
        last = len(recording.shape) - 1
        axis = source.get("time_axis", last) if source.get("kind") == "npy" else last
        self._axis = axis if isinstance(axis, int) and 0 <= axis <= last else last
        dtype = (stored_dtype(source) if source.get("kind") == "npy" else None) or recording.dtype
        shape = (*recording.shape[:-1][: self._axis], recording.shape[-1], *recording.shape[:-1][self._axis :])
        npy.write_array_header_1_0(file, {"descr": npy.dtype_to_descr(dtype), "fortran_order": False, "shape": shape})
        file.flush()
        self._file = file
        self._dtype = dtype
        self._pieces = _Pieces(shape, self._axis, dtype.itemsize, file.tell())
        self._start = 0

    def write(self, block: Signal) -> None:
        stop = self._start + block.shape[-1]
        laid = np.ascontiguousarray(in_dtype(np.moveaxis(block, -1, self._axis), self._dtype))
        rows = laid.reshape(self._pieces.lead, -1)
        for row, (offset, _) in zip(rows, self._pieces.spans(self._start, stop), strict=True):
            _write_at(self._file.fileno(), row.data.cast("B"), offset)
        self._start = stop

    def close(self) -> None:
        pass


def _write_at(handle: int, data: memoryview, offset: int) -> None:
    while data:
        written = os.pwrite(handle, data, offset)
        data = data[written:]
        offset += written
