"""Whole containers: encode an array, decode it, describe what a container holds."""

from __future__ import annotations

from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, cast

import numpy as np
import numpy.typing as npt
import tidewell

from . import _core
from .arrays import DTYPES, Signal, as_signal, dtype_code, metadata_bytes, metadata_dict, rows_view
from .settings import CODERS, CUTOFFS, DEFAULT_CHUNK_SAMPLES, METHODS, Settings
from .target import TARGET_CODES, Target, make_target

if TYPE_CHECKING:
    from typing_extensions import Buffer

BARE_MAGIC = b"TDWL"
CONTAINER_MAGIC = b"TDWC"
TARGET_KINDS = {code: kind for kind, code in TARGET_CODES.items()}


def encode_block(block: Signal, index: int, length: int, settings: Settings) -> bytes:
    """The frames of time block ``index`` of every row: ``block`` has shape (*rows, k), where k is
    ``settings.chunk_samples`` except for a shorter last block of rows ``length`` samples long.

    A pure function of its arguments (all picklable): worker processes can code blocks
    independently, and the frames written in block order after the header give the same bytes as
    :func:`encode`.
    """
    signal = as_signal(block)
    return _core.encode_block(rows_view(signal), index, length, settings.as_tuple())


def header_bytes(
    shape: tuple[int, ...], dtype: npt.DTypeLike, settings: Settings, metadata: dict[str, Any] | None = None
) -> bytes:
    """The container header for an array of ``shape`` and ``dtype``: what comes before the frames."""
    return _core.write_header(dtype_code(dtype), [int(d) for d in shape], settings.as_tuple(), metadata_bytes(metadata))


def block_count(length: int, chunk_samples: int) -> int:
    """How many time blocks a row of ``length`` samples is cut into."""
    return -(-length // chunk_samples)


def encode(
    array: Signal,
    *,
    max_error: float | None = None,
    rms_error: float | None = None,
    snr_db: float | None = None,
    bits_per_sample: float | None = None,
    target: Target | None = None,
    options: tidewell.CompressionOptions | None = None,
    chunk_samples: int = DEFAULT_CHUNK_SAMPLES,
    metadata: dict[str, Any] | None = None,
) -> bytes:
    """Compress a float32 or float64 array of any shape into one container.

    The last axis is time; each row along it is cut into chunks of ``chunk_samples`` and each chunk
    is coded on its own. NaN and ±inf are restored exactly where they were. At most one quality
    target (``max_error``, ``rms_error``, ``snr_db``, ``bits_per_sample``, or ``target``) chooses
    each chunk's multiplier; without one, ``options`` is used as it is. ``metadata`` is a small
    JSON-serialisable dict stored with the data.

    Raises TypeError for a wrong type or dtype, ValueError for a 0-d array, a bad setting, a value
    beyond the float32 range, or a target that a chunk cannot reach (the message says what it can).
    """
    signal = as_signal(array)
    given = make_target(max_error=max_error, rms_error=rms_error, snr_db=snr_db, bits_per_sample=bits_per_sample)
    if given is not None and target is not None:
        raise ValueError("give at most one quality target, not target and " + given.kind)
    settings = Settings.create(options, given or target, chunk_samples)
    parts = [header_bytes(signal.shape, signal.dtype, settings, metadata)]
    rows = rows_view(signal)
    length = signal.shape[-1]
    if rows.shape[0] > 0:
        for index in range(block_count(length, settings.chunk_samples)):
            start = index * settings.chunk_samples
            part = rows[:, start : start + settings.chunk_samples]
            parts.append(_core.encode_block(part, index, length, settings.as_tuple()))
    return b"".join(parts)


def decode(data: Buffer) -> Signal:
    """The array a container holds, with its dtype and shape, or the float32 signal of a bare
    buffer written by ``tidewell.compress_signal``. ValueError names the chunk and what is wrong
    with damaged, cut or foreign bytes."""
    view = memoryview(data)
    if view[:4] == BARE_MAGIC:
        return tidewell.decompress_signal(view.tobytes())
    _, array = _core.decode(view)
    return cast(Signal, array)


@dataclass(frozen=True)
class ChunkInfo:
    """One chunk: its place, its coding and its cost."""

    row: int  # index over the leading axes flattened in C order
    block: int  # time block
    samples: int
    method: str
    scale: int
    cutoff: str
    coder: str
    multiplier: float
    size: int  # bytes of its frame
    gaps: int  # non-finite samples
    gap_runs: int


@dataclass(frozen=True)
class ContainerInfo:
    """What a container holds, read without decoding a payload."""

    dtype: np.dtype[Any]
    shape: tuple[int, ...]
    chunk_samples: int
    metadata: dict[str, Any]
    target: Target | None
    header_size: int
    size: int
    chunks: tuple[ChunkInfo, ...]


def describe(data: Buffer, *, verify: bool = True) -> ContainerInfo:
    """Dtype, shape, chunk length, metadata and target of a container, and per chunk its options,
    multiplier, coder, size and gaps. With ``verify`` every checksum is checked (ValueError naming
    the first damaged chunk); without, only the structure is."""
    view = memoryview(data)
    layout, header_size, chunks = _core.describe(view, verify)
    dtype, shape, chunk_samples, cutoff, kind, value, metadata = layout
    return ContainerInfo(
        dtype=DTYPES[dtype],
        shape=tuple(shape),
        chunk_samples=chunk_samples,
        metadata=metadata_dict(metadata),
        target=Target(TARGET_KINDS[kind], value) if kind else None,
        header_size=header_size,
        size=view.nbytes,
        chunks=tuple(
            ChunkInfo(
                row, block, samples, METHODS[method], scale, CUTOFFS[cutoff], CODERS[coder], mult, size, gaps, runs
            )
            for row, block, samples, method, scale, coder, mult, size, runs, gaps in chunks
        ),
    )


def verify(data: Buffer) -> str | None:
    """None when every checksum holds and every frame is well formed, otherwise the first problem."""
    try:
        _core.describe(memoryview(data), True)
    except ValueError as error:
        return str(error)
    return None
