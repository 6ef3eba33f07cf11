"""Containers as streams: write a header then blocks in time order, read blocks back one by one,
with memory bounded by a few blocks. Works on pipes: nothing seeks.

Both ends can code on several threads (``threads=``): ``_core`` releases the interpreter lock
while it codes, so blocks are coded side by side while this thread reads and writes the bytes in
order. The bytes are the same whatever the number of threads.
"""

from __future__ import annotations

from collections import deque
from collections.abc import Iterable, Iterator
from concurrent.futures import Future, ThreadPoolExecutor
from types import TracebackType
from typing import Any, BinaryIO, cast

import numpy as np
import numpy.typing as npt
import tidewell

from . import _core
from .arrays import DTYPES, Signal, dtype_name, metadata_dict, rows_view
from .container import block_count, encode_block, header_bytes, target_of, thread_count
from .errors import DamagedError, SettingError, TruncatedError
from .settings import DEFAULT_CHUNK_SAMPLES, FillArgument, Settings
from .target import Target

__all__ = ["ContainerReader", "ContainerWriter", "thread_count"]

# Reads grow with the bytes that arrive, never with what a length field claims.
_READ_PIECE = 1 << 20


def _read_exact(source: BinaryIO, size: int, what: str, read: int = 0) -> bytes:
    """``size`` bytes of ``what``, of which ``read`` came before: a shortfall counts the whole."""
    parts: list[bytes] = []
    have = 0
    while have < size:
        piece = source.read(min(size - have, _READ_PIECE))
        if not piece:
            raise TruncatedError(f"{what}: cut short, {read + have} of {read + size} bytes")
        parts.append(piece)
        have += len(piece)
    return b"".join(parts)


def _pool(threads: int) -> ThreadPoolExecutor:
    return ThreadPoolExecutor(threads, thread_name_prefix="tidewell")


def _stop(pool: ThreadPoolExecutor, pending: Iterable[Future[Any]]) -> None:
    """Drop the work that has not started and wait for what has: no thread is left coding."""
    for future in pending:
        future.cancel()
    pool.shutdown(wait=True, cancel_futures=True)


class ContainerWriter:
    """Writes a container front to back: the header at once, then each time block's frames.

    ``write_block(array)`` codes the next block, of shape (*shape[:-1], k); with ``threads`` other
    than 1 (None or 0: one per core) up to ``threads + 1`` blocks are coded at once on threads and
    written in order as they finish, and the array is copied first, so it may be reused at once.
    ``write_frames(frames)`` writes a block coded elsewhere by :func:`encode_block` with
    ``writer.settings``. ``fill_value`` and ``engine`` are those of :func:`encode`. ``close()``
    (or leaving a ``with`` block normally) writes what is still being coded and checks that every
    block was written; it does not close the file. Leaving a ``with`` block by an exception drops
    what is still being coded. ``size`` counts the bytes written so far.
    """

    def __init__(
        self,
        fileobj: BinaryIO,
        *,
        shape: tuple[int, ...],
        dtype: npt.DTypeLike,
        chunk_samples: int = DEFAULT_CHUNK_SAMPLES,
        options: tidewell.CompressionOptions | None = None,
        target: Target | None = None,
        metadata: dict[str, Any] | None = None,
        fill_value: FillArgument | None = None,
        engine: str = "auto",
        threads: int | None = 1,
    ) -> None:
        self.settings = Settings.create(options, target, chunk_samples, fill_value=fill_value, engine=engine)
        self.shape = tuple(int(d) for d in shape)
        self.dtype = DTYPES[dtype_name(dtype)]
        header = header_bytes(self.shape, self.dtype, self.settings, metadata)
        rows = int(np.prod(self.shape[:-1], dtype=np.int64))
        self.blocks = block_count(self.shape[-1], chunk_samples) if rows else 0
        self.next_block = 0  # blocks handed in, coded or being coded
        self.size = 0
        self._file = fileobj
        # Up to threads + 1 blocks in flight: no thread waits for work, memory stays at a few blocks.
        count = thread_count(threads)
        self._depth = count + 1
        self._pool = _pool(count) if count > 1 else None
        self._pending: deque[list[Future[bytes]]] = deque()  # a block's frames, a row each
        self._core_settings = self.settings.core()
        self._write(header)

    def block_length(self, index: int) -> int:
        """Samples per row in time block ``index``."""
        return min(self.settings.chunk_samples, self.shape[-1] - index * self.settings.chunk_samples)

    def write_block(self, array: Signal) -> None:
        self._check_room()
        expected = (*self.shape[:-1], self.block_length(self.next_block))
        if not isinstance(array, np.ndarray) or array.dtype != self.dtype or array.shape != expected:
            got = f"{array.dtype} {array.shape}" if isinstance(array, np.ndarray) else type(array).__name__
            raise SettingError(f"block {self.next_block} must be {self.dtype} {expected}, not {got}")
        if self._pool is None:
            self._write(encode_block(array, self.next_block, self.shape[-1], self.settings))
        else:
            while len(self._pending) >= self._depth:
                self._write_coded(self._pending.popleft())
            # Rows go to threads of their own, so that a slow chunk holds up one thread, not its block.
            rows = rows_view(np.array(array, order="C"))
            block, length, settings = self.next_block, self.shape[-1], self._core_settings
            self._pending.append(
                [self._pool.submit(_core.encode_frame, rows, block, row, length, settings) for row in range(len(rows))]
            )
        self.next_block += 1

    def write_frames(self, frames: bytes) -> None:
        self._check_room()
        self._drain()
        self._write(frames)
        self.next_block += 1

    def close(self) -> None:
        self._drain()
        self._stop()
        if self.next_block != self.blocks:
            raise SettingError(f"{self.next_block} of {self.blocks} blocks were written")

    def _check_room(self) -> None:
        if self.next_block >= self.blocks:
            raise SettingError(f"all {self.blocks} blocks are already written")

    def _drain(self) -> None:
        while self._pending:
            self._write_coded(self._pending.popleft())

    def _write_coded(self, frames: list[Future[bytes]]) -> None:
        for frame in frames:
            self._write(frame.result())

    def _write(self, data: bytes) -> None:
        self._file.write(data)
        self.size += len(data)

    def _stop(self) -> None:
        if self._pool is not None:
            _stop(self._pool, (frame for frames in self._pending for frame in frames))
            self._pending.clear()
            self._pool = None

    def __enter__(self) -> ContainerWriter:
        return self

    def __exit__(
        self, kind: type[BaseException] | None, error: BaseException | None, traceback: TracebackType | None
    ) -> None:
        if kind is None:
            self.close()
        else:
            self._stop()


class ContainerReader:
    """Reads a container's header at once, then yields its time blocks, each an array of shape
    (*shape[:-1], k), in order. Every frame's checksum is checked before it is decoded; damage and
    trailing bytes raise DamagedError, truncation TruncatedError, naming the chunk. With ``threads``
    other than 1 (None or 0: one per core), the frames of up to ``threads + 1`` blocks are decoded
    at once on threads while this one reads ahead; damage is still reported at the first damaged
    chunk."""

    def __init__(self, fileobj: BinaryIO, *, threads: int | None = 1) -> None:
        self._file = fileobj
        self._threads = thread_count(threads)
        fixed = _read_exact(fileobj, _core.FIXED_HEADER_SIZE, "container header")
        rest = _read_exact(fileobj, _core.header_size(fixed) - len(fixed), "container header", len(fixed))
        self._layout = layout = _core.read_header(fixed + rest)
        self.dtype = DTYPES[layout.dtype]
        self.shape = tuple(layout.shape)
        self.chunk_samples = chunk_samples = layout.chunk_samples
        self.cutoff = layout.cutoff
        self.target = target_of(layout)
        self.fill_value = layout.fill_value
        self.metadata = metadata_dict(layout.metadata)
        self.rows = int(np.prod(self.shape[:-1], dtype=np.int64))
        self.blocks = block_count(self.shape[-1], chunk_samples) if self.rows else 0

    def __iter__(self) -> Iterator[Signal]:
        if self._threads == 1:
            for block in range(self.blocks):
                rows = self._rows(block)
                for row in range(self.rows):
                    self._decode(*self._read_frame(block, row), rows[row])
                yield self._shaped(rows)
        else:
            yield from self._decoded_on_threads()
        if self._file.read(1):
            raise DamagedError("unexpected bytes after the last chunk")

    def _decoded_on_threads(self) -> Iterator[Signal]:
        # Blocks are kept in flight, each decoded a row per thread into its place in the block, so
        # that a mono recording gets threads + 1 blocks at once and a many-channel one still stops
        # reading ahead.
        depth = self._threads + 1
        pool = _pool(self._threads)
        pending: deque[tuple[Signal, list[Future[Signal]]]] = deque()
        try:
            cut: ValueError | None = None
            for block in range(self.blocks):
                if len(pending) == depth:
                    yield self._finished(pending.popleft())
                try:
                    frames = [self._read_frame(block, row) for row in range(self.rows)]
                except ValueError as error:
                    # reported after the blocks before it, as a reader on one thread would
                    cut = error
                    break
                rows = self._rows(block)
                pending.append(
                    (rows, [pool.submit(self._decode, *frame, rows[row]) for row, frame in enumerate(frames)])
                )
            while pending:
                yield self._finished(pending.popleft())
            if cut is not None:
                raise cut
        finally:
            _stop(pool, (future for _, futures in pending for future in futures))

    def _rows(self, block: int) -> Signal:
        """Room for time block ``block`` of every row: (rows, k)."""
        length = min(self.chunk_samples, self.shape[-1] - block * self.chunk_samples)
        return np.empty((self.rows, length), self.dtype)

    def _shaped(self, rows: Signal) -> Signal:
        return rows.reshape(*self.shape[:-1], rows.shape[-1])

    def _finished(self, block: tuple[Signal, list[Future[Signal]]]) -> Signal:
        rows, futures = block
        for future in futures:
            future.result()
        return self._shaped(rows)

    def _read_frame(self, block: int, row: int) -> tuple[bytes, int]:
        index = block * self.rows + row
        where = f"chunk {index} (row {row}, block {block})"
        prefix = _read_exact(self._file, _core.FRAME_PREFIX_SIZE, where)
        body = _read_exact(self._file, _core.frame_size(prefix, self._layout, index) - len(prefix), where, len(prefix))
        return prefix + body, index

    def _decode(self, frame: bytes, index: int, out: Signal) -> Signal:
        return cast(Signal, _core.decode_frame(frame, self._layout, index, out))
