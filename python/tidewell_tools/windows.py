"""Windows of a container: the samples of a time range and a choice of rows, decoded from the
chunks that hold them and from nothing else.

The frame index is built when a container is opened, from the frame lengths: one 8-byte prefix is
read per frame, and each is checked to lie within the bytes, which must end with the last frame.
Nothing is stored for it, so every container of either version has one. The checksum of each frame
read is checked before it is decoded; a frame outside the window is not read, so damage there goes
unseen (:func:`tidewell_tools.verify` checks them all).
"""

from __future__ import annotations

import io
import operator
import os
from array import array
from collections.abc import Callable, Sequence
from concurrent.futures import ThreadPoolExecutor
from types import TracebackType
from typing import TYPE_CHECKING, Any, cast

import numpy as np
import numpy.typing as npt

from . import _core
from .arrays import DTYPES, Signal, metadata_dict
from .container import block_count, thread_count
from .errors import DamagedError, TruncatedError

if TYPE_CHECKING:
    from typing_extensions import Buffer

__all__ = ["Container", "open"]

ReadAt = Callable[[int, int], bytes]  # (offset, size) -> at most size bytes from offset


class Container:
    """A container read by windows: ``shape``, ``dtype``, ``metadata`` and NumPy indexing, where the
    last (time) axis takes an integer or a slice and the leading axes any NumPy index::

        box[..., 1000:2000]     # every row, samples 1000 to 1999
        box[3, -500:]           # row 3, its last 500 samples
        box[[0, 2], ::10]       # rows 0 and 2, every tenth sample

    Only the chunks that overlap the window are read and decoded (on ``threads`` threads, a chunk at
    a time each), and the result is exactly that of the same index on the whole array.
    """

    def __init__(self, read_at: ReadAt, size: int, *, threads: int | None = 1) -> None:
        self._read_at = read_at
        self._threads = thread_count(threads)
        fixed = read_at(0, _core.FIXED_HEADER_SIZE)
        header_size = _core.header_size(fixed)
        self._layout = layout = _core.read_header(read_at(0, header_size))
        self.dtype: np.dtype[Any] = DTYPES[layout.dtype]
        self.shape = tuple(layout.shape)
        self.chunk_samples = layout.chunk_samples
        self.metadata = metadata_dict(layout.metadata)
        self.rows = int(np.prod(self.shape[:-1], dtype=np.int64))
        self._starts = _frame_starts(read_at, size, header_size, layout, self.rows)

    def __getitem__(self, key: object) -> Signal:
        items = _expanded(key, len(self.shape))
        lead, time = items[:-1], items[-1]
        lo, hi, relative = _time_span(time, self.shape[-1])
        grid = np.arange(self.rows).reshape(self.shape[:-1])
        used = np.unique(grid[lead])
        compact = self.read(used, lo, hi)
        span = hi - lo
        if used.size == self.rows:
            return compact.reshape(*self.shape[:-1], span)[(*lead, relative)]
        # The key applied to where each element comes from: NumPy's own rules shape the result.
        place = np.minimum(np.searchsorted(used, grid), max(used.size - 1, 0))
        full = (*self.shape[:-1], span)
        row = np.broadcast_to(place[..., None], full)[(*lead, relative)]
        sample = np.broadcast_to(np.arange(span), full)[(*lead, relative)]
        return cast(Signal, compact[row, sample])

    def __len__(self) -> int:
        return self.shape[0]

    def read(self, rows: Sequence[int] | npt.NDArray[np.integer[Any]], start: int, stop: int) -> Signal:
        """Samples ``start`` to ``stop`` (within the length) of ``rows`` (indices over the leading
        axes flattened), as an array of shape (len(rows), stop - start)."""
        out = np.empty((len(rows), stop - start), self.dtype)
        chunk = self.chunk_samples
        first = start // chunk
        work = [(block, i, int(row)) for block in range(first, -(-stop // chunk)) for i, row in enumerate(rows)]

        def decode(task: tuple[int, int, int]) -> None:
            block, i, row = task
            index = block * self.rows + row
            at = self._starts[index]
            frame = self._read_at(at, self._starts[index + 1] - at)
            begin = block * chunk
            end = min(begin + chunk, self.shape[-1])
            low, high = max(start, begin), min(stop, end)
            if (low, high) == (begin, end):  # the whole chunk: decoded in place
                _core.decode_frame(frame, self._layout, index, out[i, low - start : high - start])
            else:
                samples = _core.decode_frame(frame, self._layout, index)
                out[i, low - start : high - start] = samples[low - begin : high - begin]

        if self._threads == 1 or len(work) < 2:
            for task in work:
                decode(task)
        else:
            with ThreadPoolExecutor(self._threads, thread_name_prefix="tidewell") as pool:
                list(pool.map(decode, work))
        return cast(Signal, out)

    def close(self) -> None:
        """Nothing to let go of for bytes in memory; a file's :class:`ContainerFile` closes it."""

    def __enter__(self) -> Container:
        return self

    def __exit__(
        self, kind: type[BaseException] | None, error: BaseException | None, traceback: TracebackType | None
    ) -> None:
        self.close()


class ContainerFile(Container):
    """A container in a file: frames are read at their offsets, never the whole file."""

    def __init__(self, path: str | os.PathLike[str], *, threads: int | None = 1) -> None:
        self._file = io.FileIO(path, "r")
        try:
            handle = self._file.fileno()
            super().__init__(lambda at, size: os.pread(handle, size, at), os.fstat(handle).st_size, threads=threads)
        except BaseException:
            self._file.close()
            raise

    def close(self) -> None:
        self._file.close()


def open(path: str | os.PathLike[str], *, threads: int | None = 1) -> ContainerFile:
    """The container in file ``path``, read by windows (see :class:`Container`); close it, or use it
    in a ``with`` block. Opening reads the header and the frame prefixes."""
    return ContainerFile(path, threads=threads)


def in_memory(data: Buffer, *, threads: int | None = 1) -> Container:
    """The container in ``data``, read by windows."""
    view = memoryview(data).cast("B")
    return Container(lambda at, size: bytes(view[at : at + size]), view.nbytes, threads=threads)


def _frame_starts(read_at: ReadAt, size: int, at: int, layout: _core.Layout, rows: int) -> array[int]:
    """Where each frame starts, and the end of the last; grown frame by frame, never sized from
    what the header claims."""
    chunks = rows * block_count(layout.shape[-1], layout.chunk_samples) if rows else 0
    starts = array("Q", [at])
    for index in range(chunks):
        length = _core.frame_size(read_at(at, _core.FRAME_PREFIX_SIZE), layout, index)
        if at + length > size:
            where = f"chunk {index} (row {index % rows}, block {index // rows})"
            raise TruncatedError(f"{where}: cut short, {size - at} of {length} bytes")
        at += length
        starts.append(at)
    if at != size:
        raise DamagedError(f"{size - at} unexpected bytes after the last chunk")
    return starts


def _expanded(key: object, rank: int) -> tuple[Any, ...]:
    """``key`` as one item per axis: the ellipsis spelt out, missing trailing axes taken whole."""
    items = key if isinstance(key, tuple) else (key,)
    if any(item is None for item in items):
        raise IndexError("new axes (None) are not taken; add them to the result")
    ellipses = [i for i, item in enumerate(items) if item is Ellipsis]
    if len(ellipses) > 1:
        raise IndexError("an index can only have a single ellipsis ('...')")
    axes = sum(np.ndim(item) if _is_mask(item) else 1 for item in items if item is not Ellipsis)
    if axes > rank:
        raise IndexError(f"too many indices: the container is {rank}-dimensional, but {axes} were indexed")
    whole = (slice(None),) * (rank - axes)
    if ellipses:
        at = ellipses[0]
        return (*items[:at], *whole, *items[at + 1 :])
    return (*items, *whole)


def _is_mask(item: object) -> bool:
    return isinstance(item, np.ndarray | list) and np.asarray(item).dtype == np.bool_


def _time_span(item: object, length: int) -> tuple[int, int, int | slice]:
    """The samples [lo, hi) that the time axis's ``item`` touches, and the item relative to lo."""
    if isinstance(item, slice):
        picked = range(length)[item]
        if not picked:
            return 0, 0, slice(0, 0)
        lo, hi = min(picked[0], picked[-1]), max(picked[0], picked[-1]) + 1
        stop = picked.start - lo + picked.step * len(picked)
        return lo, hi, slice(picked.start - lo, stop if stop >= 0 else None, picked.step)
    try:
        position = operator.index(cast(Any, item))
    except TypeError:
        raise IndexError("the time axis (the last) takes an integer or a slice") from None
    if not -length <= position < length:
        raise IndexError(f"index {position} is out of bounds for the time axis with size {length}")
    position %= length
    return position, position + 1, 0
