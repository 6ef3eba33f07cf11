"""ContainerWriter and ContainerReader on threads: the same bytes and blocks as on one, damage
reported at the same chunk after the same blocks, and no thread left when work stops early."""

from __future__ import annotations

import io
import threading

import numpy as np
import pytest
import tidewell_tools as tt
from tidewell_tools import _core

THREADS = [1, 2, 3, 0, None]


def recording(shape: tuple[int, ...], seed: int = 5) -> np.ndarray:
    rng = np.random.default_rng(seed)
    return np.cumsum(rng.standard_normal(shape), axis=-1).astype(np.float32)


def written(x: np.ndarray, threads: int | None, chunk: int) -> bytes:
    out = io.BytesIO()
    with tt.ContainerWriter(out, shape=x.shape, dtype=x.dtype, chunk_samples=chunk, threads=threads) as writer:
        for index in range(writer.blocks):
            block = np.array(x[..., index * chunk : (index + 1) * chunk])
            writer.write_block(block)
            block[...] = 0  # the writer took its own copy
    assert writer.size == len(out.getvalue())
    return out.getvalue()


@pytest.mark.parametrize(("shape", "chunk"), [((5000,), 700), ((2, 3, 2100), 1000), ((2, 900), 1000), ((0, 50), 10)])
@pytest.mark.parametrize("threads", THREADS)
def test_same_bytes_and_blocks_whatever_the_threads(shape: tuple[int, ...], chunk: int, threads: int | None) -> None:
    x = recording(shape)
    expected = tt.encode(x, chunk_samples=chunk)
    assert written(x, threads, chunk) == expected
    blocks = list(tt.ContainerReader(io.BytesIO(expected), threads=threads))
    one = list(tt.ContainerReader(io.BytesIO(expected)))
    assert [b.shape for b in blocks] == [b.shape for b in one]
    for block, alone in zip(blocks, one, strict=True):
        np.testing.assert_array_equal(block, alone)


def outcome(data: bytes, threads: int) -> tuple[int, str]:
    """Blocks read before the error, and its message."""
    count = 0
    with pytest.raises(ValueError) as caught:
        for _ in tt.ContainerReader(io.BytesIO(data), threads=threads):
            count += 1
    return count, str(caught.value)


def test_damage_is_reported_where_one_thread_reports_it() -> None:
    blob = tt.encode(recording((2, 8000)), chunk_samples=500)
    frames = tt.describe(blob).chunks
    end_of = np.cumsum([tt.describe(blob).header_size] + [c.size for c in frames])
    damaged = bytearray(blob)
    damaged[end_of[9] - 3] ^= 0x40  # chunk 9 (row 1, block 4) fails its checksum
    for data in (bytes(damaged), bytes(damaged[: end_of[20] + 5]), blob[: end_of[20] + 5], blob + b"\0"):
        assert {outcome(data, threads) for threads in (1, 2, 3)} == {outcome(data, 1)}
    assert outcome(bytes(damaged[: end_of[20] + 5]), 2)[0] == 4


def test_stopping_early_leaves_no_thread() -> None:
    x = recording((2, 6000))
    before = threading.active_count()
    writer = tt.ContainerWriter(io.BytesIO(), shape=x.shape, dtype=x.dtype, chunk_samples=500, threads=2)
    with pytest.raises(KeyError), writer:
        for start in range(0, 3000, 500):
            writer.write_block(x[:, start : start + 500])
        raise KeyError("stop")
    reader = iter(tt.ContainerReader(io.BytesIO(tt.encode(x, chunk_samples=500)), threads=2))
    next(reader)
    reader.close()  # type: ignore[attr-defined]
    assert threading.active_count() == before


def test_a_frame_is_decoded_only_into_room_that_fits_it() -> None:
    # The reader decodes each row straight into its block: anything but room of the chunk's own
    # type and length is refused before a sample is written.
    x = recording((3000,))
    data = tt.encode(x, chunk_samples=1000)
    layout = _core.read_header(data)
    start = _core.header_size(data[: _core.FIXED_HEADER_SIZE])
    frame = data[start : start + _core.frame_size(data[start : start + _core.FRAME_PREFIX_SIZE], layout, 0)]
    room = np.full(1000, np.nan, np.float32)
    assert _core.decode_frame(frame, layout, 0, room) is room
    np.testing.assert_array_equal(room, tt.decode(data)[:1000])
    unfit = [np.zeros(999, np.float32), np.zeros(1001, np.float32), np.zeros(1000, np.float64)]
    for out in unfit:
        with pytest.raises(tt.SettingError, match="out must hold the chunk's 1000 float32 samples"):
            _core.decode_frame(frame, layout, 0, out)
        assert not out.any()
    read_only = np.zeros(1000, np.float32)
    read_only.flags.writeable = False
    for out in [read_only, np.zeros(2000, np.float32)[::2]]:
        with pytest.raises(TypeError, match="out must be a writable, contiguous 1-D array"):
            _core.decode_frame(frame, layout, 0, out)
        assert not out.any()
