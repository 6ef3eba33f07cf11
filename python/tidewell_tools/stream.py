"""Containers as streams: write a header then blocks in time order, read blocks back one by one,
with memory bounded by a block. Works on pipes: nothing seeks."""

from __future__ import annotations

from collections.abc import Iterator
from types import TracebackType
from typing import Any, BinaryIO, cast

import numpy as np
import numpy.typing as npt
import tidewell

from . import _core
from .arrays import DTYPES, Signal, dtype_name, metadata_dict
from .container import block_count, encode_block, header_bytes, target_of
from .errors import DamagedError, SettingError, TruncatedError
from .settings import DEFAULT_CHUNK_SAMPLES, Settings
from .target import Target

# Reads grow with the bytes that arrive, never with what a length field claims.
_READ_PIECE = 1 << 20


def _read_exact(source: BinaryIO, size: int, what: str) -> bytes:
    parts: list[bytes] = []
    have = 0
    while have < size:
        piece = source.read(min(size - have, _READ_PIECE))
        if not piece:
            raise TruncatedError(f"{what}: cut short, {have} of {size} bytes")
        parts.append(piece)
        have += len(piece)
    return b"".join(parts)


class ContainerWriter:
    """Writes a container front to back: the header at once, then each time block's frames.

    ``write_block(array)`` codes the next block, of shape (*shape[:-1], k), here;
    ``write_frames(frames)`` writes a block coded elsewhere by :func:`encode_block` with
    ``writer.settings``. ``close()`` (or leaving a ``with`` block normally) checks that every
    block was written; it does not close the file.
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
    ) -> None:
        self.settings = Settings.create(options, target, chunk_samples)
        self.shape = tuple(int(d) for d in shape)
        self.dtype = DTYPES[dtype_name(dtype)]
        header = header_bytes(self.shape, self.dtype, self.settings, metadata)
        rows = int(np.prod(self.shape[:-1], dtype=np.int64))
        self.blocks = block_count(self.shape[-1], chunk_samples) if rows else 0
        self.next_block = 0
        self._file = fileobj
        self._file.write(header)

    def block_length(self, index: int) -> int:
        """Samples per row in time block ``index``."""
        return min(self.settings.chunk_samples, self.shape[-1] - index * self.settings.chunk_samples)

    def write_block(self, array: Signal) -> None:
        if self.next_block >= self.blocks:
            raise SettingError(f"all {self.blocks} blocks are already written")
        expected = (*self.shape[:-1], self.block_length(self.next_block))
        if not isinstance(array, np.ndarray) or array.dtype != self.dtype or array.shape != expected:
            got = f"{array.dtype} {array.shape}" if isinstance(array, np.ndarray) else type(array).__name__
            raise SettingError(f"block {self.next_block} must be {self.dtype} {expected}, not {got}")
        self.write_frames(encode_block(array, self.next_block, self.shape[-1], self.settings))

    def write_frames(self, frames: bytes) -> None:
        if self.next_block >= self.blocks:
            raise SettingError(f"all {self.blocks} blocks are already written")
        self._file.write(frames)
        self.next_block += 1

    def close(self) -> None:
        if self.next_block != self.blocks:
            raise SettingError(f"{self.next_block} of {self.blocks} blocks were written")

    def __enter__(self) -> ContainerWriter:
        return self

    def __exit__(
        self, kind: type[BaseException] | None, error: BaseException | None, traceback: TracebackType | None
    ) -> None:
        if kind is None:
            self.close()


class ContainerReader:
    """Reads a container's header at once, then yields its time blocks, each an array of shape
    (*shape[:-1], k), in order. Every frame's checksum is checked before it is decoded; damage and
    trailing bytes raise DamagedError, truncation TruncatedError, naming the chunk."""

    def __init__(self, fileobj: BinaryIO) -> None:
        self._file = fileobj
        fixed = _read_exact(fileobj, _core.FIXED_HEADER_SIZE, "container header")
        rest = _read_exact(fileobj, _core.header_size(fixed) - len(fixed), "container header")
        layout = _core.read_header(fixed + rest)
        self.dtype = DTYPES[layout.dtype]
        self.shape = tuple(layout.shape)
        self.chunk_samples = chunk_samples = layout.chunk_samples
        self.cutoff = layout.cutoff
        self.target = target_of(layout)
        self.metadata = metadata_dict(layout.metadata)
        self.rows = int(np.prod(self.shape[:-1], dtype=np.int64))
        self.blocks = block_count(self.shape[-1], chunk_samples) if self.rows else 0

    def __iter__(self) -> Iterator[Signal]:
        for block in range(self.blocks):
            length = min(self.chunk_samples, self.shape[-1] - block * self.chunk_samples)
            chunks = [self._read_chunk(block * self.rows + row, length) for row in range(self.rows)]
            yield cast(Signal, np.stack(chunks).reshape(*self.shape[:-1], length))
        if self._file.read(1):
            raise DamagedError("unexpected bytes after the last chunk")

    def _read_chunk(self, index: int, length: int) -> Signal:
        where = f"chunk {index} (row {index % self.rows}, block {index // self.rows})"
        prefix = _read_exact(self._file, _core.FRAME_PREFIX_SIZE, where)
        body = _read_exact(self._file, _core.frame_size(prefix, index, self.rows) - len(prefix), where)
        return cast(Signal, _core.decode_frame(prefix + body, index, self.rows, length, self.dtype.name))
