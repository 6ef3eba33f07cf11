"""A frame damaged in any bit is refused, never decoded to other samples, on every way there is of
decoding it: the whole container, a window of it, a file opened for windows, the stream reader,
the numcodecs and Zarr codecs (whole chunks and partial reads) and the HDF5 filter. The frame's
checksum is the only guard against most such flips (a predictive stream's raw bits carry none of
their own), so each path must check it."""

from __future__ import annotations

import io
from collections.abc import Callable
from pathlib import Path
from typing import Any

import h5py
import numpy as np
import pytest
import tidewell_tools as tt
import zarr
from tidewell_tools import hdf5
from tidewell_tools.numcodecs_codec import Tidewell
from tidewell_tools.zarr_codec import TidewellCodec

ROWS, LENGTH, CHUNK = 2, 3000, 1000
SIGNAL = (np.cumsum(np.random.default_rng(5).integers(-40, 41, (ROWS, LENGTH)), axis=1) % 30000).astype(np.int16)
CODING: dict[str, Any] = {"max_error": 0}


def frame_span(blob: bytes, index: int) -> tuple[int, int]:
    """Where frame `index` lies in the container."""
    info = tt.describe(blob)
    at = info.header_size
    for chunk in info.chunks[:index]:
        at += chunk.size
    return at, at + info.chunks[index].size


def flips(start: int, end: int) -> list[tuple[int, int]]:
    """Bits spread over a frame, its prefix included: every byte of a short stretch, then a stride."""
    return [(at, (at * 5) % 8) for at in [*range(start, start + 24), *range(start + 24, end, 13)]]


def damaged(data: bytes, at: int, bit: int) -> bytes:
    out = bytearray(data)
    out[at] ^= 1 << bit
    return bytes(out)


# Chunk 3 is row 1, block 1: inside the window [500, 1500) of either row.
BLOB = tt.encode(SIGNAL, chunk_samples=CHUNK, **CODING)
START, END = frame_span(BLOB, 3)


def whole(blob: bytes, _: Path) -> object:
    return tt.decode(blob)


def window(blob: bytes, _: Path) -> object:
    return tt.decode(blob, 500, 1500)


def opened(blob: bytes, tmp: Path) -> object:
    (tmp / "a.tdw").write_bytes(blob)
    with tt.open(tmp / "a.tdw") as box:
        return box[1, 500:1500]


def streamed(blob: bytes, _: Path) -> object:
    return list(tt.ContainerReader(io.BytesIO(blob)))


def numcodecs_chunk(blob: bytes, _: Path) -> object:
    return Tidewell(**CODING).decode(blob)


PATHS: list[Callable[[bytes, Path], object]] = [whole, window, opened, streamed, numcodecs_chunk]


@pytest.mark.parametrize("path", PATHS, ids=lambda p: p.__name__)
def test_every_flip_in_a_frame_is_refused(path: Callable[[bytes, Path], object], tmp_path: Path) -> None:
    assert np.array_equal(np.asarray(tt.decode(BLOB)), SIGNAL)
    for at, bit in flips(START, END):
        with pytest.raises(tt.DamagedError):
            path(damaged(BLOB, at, bit), tmp_path)


def test_zarr_whole_and_partial_reads_refuse_a_damaged_chunk(tmp_path: Path) -> None:
    store = tmp_path / "a.zarr"
    array = zarr.create_array(
        store,
        shape=SIGNAL.shape,
        chunks=(ROWS, CHUNK),
        dtype=SIGNAL.dtype,
        serializer=TidewellCodec(**CODING),
        compressors=None,
    )
    array[...] = SIGNAL
    chunk = next(p for p in store.rglob("*") if p.is_file() and p.name == "1")  # chunk (0, 1)
    stored = chunk.read_bytes()
    span = frame_span(stored, 1)
    for at, bit in flips(*span)[::4]:
        chunk.write_bytes(damaged(stored, at, bit))
        reopened = zarr.open_array(store, mode="r")
        with pytest.raises(tt.DamagedError):
            reopened[...]
        with pytest.raises(tt.DamagedError):
            reopened[1, 1200:1300]  # a partial read of the damaged row
    chunk.write_bytes(stored)
    assert np.array_equal(zarr.open_array(store, mode="r")[...], SIGNAL)


def test_the_hdf5_filter_refuses_a_damaged_chunk(tmp_path: Path) -> None:
    hdf5.register()
    path = tmp_path / "a.h5"
    with h5py.File(path, "w") as f:
        f.create_dataset("x", data=SIGNAL, chunks=(ROWS, CHUNK), **hdf5.compression(**CODING))
    with h5py.File(path) as f:
        second = f["x"].id.get_chunk_info(1)
    raw = path.read_bytes()
    stored = raw[second.byte_offset : second.byte_offset + second.size]
    for at, bit in flips(*frame_span(stored, 1))[::4]:
        path.write_bytes(damaged(raw, second.byte_offset + at, bit))
        with h5py.File(path) as f, pytest.raises(OSError, match="filter returned failure"):
            f["x"][...]
