"""Whole containers: encode an array, decode it, describe what a container holds."""

from __future__ import annotations

import os
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, cast

import numpy as np
import numpy.typing as npt
import tidewell

from . import _core
from .arrays import DTYPES, Signal, as_signal, dtype_name, metadata_bytes, metadata_dict, rows_view
from .errors import TidewellError
from .settings import DEFAULT_CHUNK_SAMPLES, FillArgument, FillValue, Settings
from .target import Target, one_target

if TYPE_CHECKING:
    from typing_extensions import Buffer

BARE_MAGIC = b"TDWL"
CONTAINER_MAGIC = b"TDWC"


def thread_count(threads: int | None) -> int:
    """The threads asked for: None or 0 means one per core."""
    if threads is None or threads == 0:
        return os.cpu_count() or 1
    if threads < 0:
        raise ValueError(f"threads must be 0 or more, not {threads}")
    return threads


def encode_block(block: Signal, index: int, length: int, settings: Settings) -> bytes:
    """The frames of time block ``index`` of every row: ``block`` has shape (*rows, k), where k is
    ``settings.chunk_samples`` except for a shorter last block of rows ``length`` samples long.

    A pure function of its arguments (all picklable): worker processes can code blocks
    independently, and the frames written in block order after the header give the same bytes as
    :func:`encode`.
    """
    signal = as_signal(block)
    return _core.encode_block(rows_view(signal), index, length, settings.core())


def header_bytes(
    shape: tuple[int, ...], dtype: npt.DTypeLike, settings: Settings, metadata: dict[str, Any] | None = None
) -> bytes:
    """The container header for an array of ``shape`` and ``dtype``: what comes before the frames."""
    return _core.write_header(dtype_name(dtype), [int(d) for d in shape], settings.core(), metadata_bytes(metadata))


def block_count(length: int, chunk_samples: int) -> int:
    """How many time blocks a row of ``length`` samples is cut into."""
    return -(-length // chunk_samples)


def encode(
    array: Signal,
    *,
    target: Target | None = None,
    options: tidewell.CompressionOptions | None = None,
    chunk_samples: int = DEFAULT_CHUNK_SAMPLES,
    metadata: dict[str, Any] | None = None,
    fill_value: FillArgument | None = None,
    engine: str = "auto",
    threads: int | None = 1,
    **quality: float | None,
) -> bytes:
    """Compress an array of any shape (float32, float64, or an integer type up to 32 bits: one
    of ``DTYPES``) into one container.

    The last axis is time; each row along it is cut into chunks of ``chunk_samples`` and each chunk
    is coded on its own. NaN and ±inf are restored exactly where they were, and so are the samples
    equal to ``fill_value`` (a value of the array's type, bit for bit: -0.0 is not 0.0), which are
    left out of every measure: padding or missing samples cost a few bytes and do not move the
    bound of the real ones. At most one quality target, by keyword (``max_error``, ``rms_error``,
    ``snr_db``, ``bits_per_sample``: one per kind in ``TARGET_KINDS``) or as ``target``, chooses
    each chunk's coding, met on what ``decode`` returns (integers rounded); without one, ``options``
    is used as it is. ``engine`` chooses the engine of each chunk (``ENGINES``; "auto" by default).
    ``metadata`` is a small JSON-serialisable dict stored with the data. Chunks are coded on
    ``threads`` threads (None or 0: one per core), giving the same bytes whatever their number.

    Raises TypeError for a wrong type or dtype, SettingError for a 0-d array, a bad setting or a
    fill value the dtype cannot hold, OutOfReachError for a target that a chunk cannot reach (the
    message says what it can).
    """
    signal = as_signal(array)
    settings = Settings.create(
        options, one_target(target, quality), chunk_samples, fill_value=fill_value, engine=engine
    )
    return _core.encode(
        rows_view(signal), list(signal.shape), settings.core(), metadata_bytes(metadata), thread_count(threads)
    )


def decode(data: Buffer, start: int | None = None, stop: int | None = None, *, threads: int | None = 1) -> Signal:
    """The array a container holds, with its dtype and shape, or the float32 signal of a bare
    buffer written by ``tidewell.compress_signal``; with ``start`` or ``stop``, exactly
    ``decode(data)[..., start:stop]``, decoded from the chunks that overlap it alone (their
    checksums checked; see :mod:`tidewell_tools.windows`). Chunks are decoded on ``threads``
    threads (None or 0: one per core). DamagedError (TruncatedError for cut bytes) names the chunk
    and what is wrong with damaged, cut or foreign bytes."""
    view = memoryview(data)
    if view[:4] == BARE_MAGIC:
        return _core.decode_bare(view)[start:stop]
    if start is not None or stop is not None:
        from .windows import in_memory  # noqa: PLC0415 (windows reads through this module)

        return in_memory(view, threads=threads)[..., start:stop]
    _, array = _core.decode(view, thread_count(threads))
    return cast(Signal, array)


@dataclass(frozen=True)
class ChunkInfo:
    """One chunk: its place, its coding and its cost."""

    row: int  # index over the leading axes flattened in C order
    block: int  # time block
    samples: int
    engine: str  # the engine that coded it
    # The wavelet engine's coding: None for a chunk of another engine, which has no such header.
    method: str | None
    scale: int | None
    cutoff: str | None
    coder: str | None
    multiplier: float | None
    # The predictive engine's lattice ("step 0.005", "step 1/200", "step 5.035477226e-05, offset
    # 1.6478851"): None for a chunk of another engine, or whose samples were coded as themselves.
    lattice: str | None
    size: int  # bytes of its frame
    gaps: int  # non-finite samples
    gap_runs: int
    filled: int  # samples equal to the fill value
    # Samples equal to a value of the chunk's own that stood far outside the rest (an undeclared
    # fill value such as -9999), kept exactly: how many, and the value (None without one).
    sentinels: int = 0
    sentinel: int | float | None = None


@dataclass(frozen=True)
class ContainerInfo:
    """What a container holds, read without decoding a payload."""

    dtype: np.dtype[Any]
    shape: tuple[int, ...]
    chunk_samples: int
    metadata: dict[str, Any]
    target: Target | None
    fill_value: FillValue | None
    engine: str  # as asked; each chunk says which engine coded it
    version: int  # of the container format
    header_size: int
    size: int
    chunks: tuple[ChunkInfo, ...]


def describe(data: Buffer, *, verify: bool = True) -> ContainerInfo:
    """Dtype, shape, chunk length, metadata, target, fill value and engine of a container, and per
    chunk its engine, size, gaps and filled samples, and a wavelet chunk's options, coder and
    multiplier. With ``verify`` every checksum is checked (DamagedError naming the first damaged
    chunk); without, only the structure is."""
    view = memoryview(data)
    layout, header_size, chunks = _core.describe(view, verify)
    return ContainerInfo(
        dtype=DTYPES[layout.dtype],
        shape=tuple(layout.shape),
        chunk_samples=layout.chunk_samples,
        metadata=metadata_dict(layout.metadata),
        target=target_of(layout),
        fill_value=layout.fill_value,
        engine=layout.engine,
        version=layout.version,
        header_size=header_size,
        size=view.nbytes,
        chunks=tuple(
            ChunkInfo(
                c.row,
                c.block,
                c.samples,
                c.engine,
                c.method,
                c.scale,
                layout.cutoff if c.method is not None else None,
                c.coder,
                c.multiplier,
                c.lattice,
                c.size,
                c.gap_samples,
                c.gap_runs,
                c.filled,
                c.sentinels,
                _element(c.sentinel_bits, DTYPES[layout.dtype]) if c.sentinels else None,
            )
            for c in chunks
        ),
    )


def _element(bits: int, dtype: np.dtype[Any]) -> int | float:
    """The element of ``dtype`` whose little-endian bytes are the low ones of ``bits``."""
    value = np.frombuffer(bits.to_bytes(8, "little")[: dtype.itemsize], dtype.newbyteorder("<"))[0]
    return float(value) if dtype.kind == "f" else int(value)


def target_of(layout: _core.Layout) -> Target | None:
    """The target a container header records."""
    return None if layout.target is None else Target(layout.target, layout.target_value)


def verify(data: Buffer) -> str | None:
    """None when every checksum holds and every frame is well formed, otherwise the first problem."""
    try:
        _core.describe(memoryview(data), True)
    except TidewellError as error:
        return str(error)
    return None
