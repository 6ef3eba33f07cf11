"""Windows of a container: the samples of a time range and a choice of rows, decoded from the
chunks that hold them and from nothing else.

The frame index is built when a container is opened, from the frame lengths: the frames' 8-byte
prefixes are read (a block of the file at a time), and each frame is checked to lie within the
bytes, which must end with the last frame. Nothing is stored for it, so every container of any
version has one. Every frame a window touches is read and its checksum checked before anything is
decoded or any room made for the result; a frame outside the window is not read, so damage there
goes unseen (:func:`tidewell_tools.verify` checks them all).
"""

from __future__ import annotations

import io
import operator
import os
from collections.abc import Sequence
from types import TracebackType
from typing import TYPE_CHECKING, Any, cast

import numpy as np
import numpy.typing as npt

from . import _core
from .arrays import DTYPES, Signal, metadata_dict
from .container import thread_count

if TYPE_CHECKING:
    from typing_extensions import Buffer

__all__ = ["Container", "open"]


class Container:
    """A container read by windows: ``shape``, ``dtype``, ``metadata`` and NumPy indexing, where the
    last (time) axis takes an integer or a slice and the leading axes any NumPy index::

        box[..., 1000:2000]     # every row, samples 1000 to 1999
        box[3, -500:]           # row 3, its last 500 samples
        box[[0, 2], ::10]       # rows 0 and 2, every tenth sample

    Only the chunks that overlap the window are read and decoded (on ``threads`` threads), and the
    result is exactly that of the same index on the whole array.
    """

    def __init__(self, opened: _core.Opened, *, threads: int | None = 1) -> None:
        self._opened = opened
        self._threads = thread_count(threads)
        layout = opened.layout
        self.dtype: np.dtype[Any] = DTYPES[layout.dtype]
        self.shape = tuple(layout.shape)
        self.chunk_samples = layout.chunk_samples
        self.metadata = metadata_dict(layout.metadata)
        self.rows = int(np.prod(self.shape[:-1], dtype=np.int64))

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
        return cast(Signal, self._opened.read([int(row) for row in rows], start, stop, self._threads))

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
            super().__init__(_opened_file(self._file.fileno()), threads=threads)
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
    return Container(_core.Opened.in_memory(memoryview(data).cast("B")), threads=threads)


def in_file(descriptor: int, *, threads: int | None = 1) -> Container:
    """The container in the open file ``descriptor`` (from its start to its end), read by windows;
    the caller keeps the file open while the container is in use."""
    return Container(_opened_file(descriptor), threads=threads)


def _opened_file(descriptor: int) -> _core.Opened:
    return _core.Opened.in_file(descriptor, os.fstat(descriptor).st_size)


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
