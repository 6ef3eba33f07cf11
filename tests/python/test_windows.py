"""Windows: decode(data, start, stop) and open(path)[key] give exactly what the same slice of the
whole array gives, read only the chunks they touch, and never hand back a damaged chunk."""

from __future__ import annotations

from pathlib import Path
from typing import Any

import numpy as np
import pytest
import tidewell
import tidewell_tools as tt

SHAPES = [((5000,), 700, "float32"), ((2, 3, 2100), 1000, "int16"), ((3, 900), 1000, "float64"), ((0, 50), 10, "uint8")]
BOUNDS = [(None, None), (0, 10), (699, 701), (-300, None), (100, 50), (None, -5), (3000, 9000), (4999, 5000)]
KEYS: list[Any] = [
    (..., slice(5, 2000, 7)),
    (..., slice(None, None, -3)),
    (..., slice(1800, 3, -11)),
    (..., -1),
    0,
    (0, slice(10, 20)),
    ([1, 0], slice(10, 800)),
    (slice(None), 7),
    (np.array([False, True]), ...),
    (1, [2, 0], slice(5, 9)),  # rank 3
    ([0, 1], slice(None), 3),  # advanced indices apart: NumPy puts their axis first
    (np.ones((2, 3), bool), slice(4, 9)),
]


def recording(shape: tuple[int, ...], dtype: str) -> np.ndarray:
    rng = np.random.default_rng(3)
    walk = np.cumsum(rng.standard_normal(shape), axis=-1) * 10
    return walk.astype(dtype)


@pytest.fixture(params=SHAPES, ids=lambda p: f"{p[0]}-{p[2]}")
def stored(request: pytest.FixtureRequest, tmp_path: Path) -> tuple[np.ndarray, Path]:
    shape, chunk, dtype = request.param
    path = tmp_path / "x.tdw"
    path.write_bytes(tt.encode(recording(shape, dtype), chunk_samples=chunk))
    return tt.decode(path.read_bytes()), path


@pytest.mark.parametrize(("start", "stop"), BOUNDS)
@pytest.mark.parametrize("threads", [1, 3])
def test_decode_window_is_the_slice(stored: tuple[np.ndarray, Path], start: Any, stop: Any, threads: int) -> None:
    whole, path = stored
    window = tt.decode(path.read_bytes(), start, stop, threads=threads)
    assert window.dtype == whole.dtype
    np.testing.assert_array_equal(window, whole[..., start:stop], strict=True)


@pytest.mark.parametrize("key", KEYS, ids=str)
def test_open_indexes_as_numpy_does(stored: tuple[np.ndarray, Path], key: Any) -> None:
    whole, path = stored
    try:
        expected = whole[key]
    except IndexError:
        with tt.open(path) as box, pytest.raises(IndexError):
            box[key]
        return
    with tt.open(path, threads=2) as box:
        assert (box.shape, box.dtype, len(box.metadata)) == (whole.shape, whole.dtype, 0)
        np.testing.assert_array_equal(box[key], expected, strict=True)


@pytest.mark.parametrize(
    ("key", "message"),
    [
        ((0, [1, 2]), "integer or a slice"),
        ((0, None), "new axes"),
        ((0, 0, 0), "too many indices"),
        ((..., 0, ...), "single ellipsis"),
    ],
)
def test_refused_keys(key: Any, message: str, tmp_path: Path) -> None:
    path = tmp_path / "x.tdw"
    path.write_bytes(tt.encode(recording((2, 100), "float32")))
    with tt.open(path) as box, pytest.raises(IndexError, match=message):
        box[key]


def frames_of(blob: bytes) -> list[tuple[int, int]]:
    """(start, end) of each frame."""
    info = tt.describe(blob)
    ends = np.cumsum([info.header_size] + [c.size for c in info.chunks])
    return list(zip(ends[:-1].tolist(), ends[1:].tolist(), strict=True))


def test_only_the_touched_chunks_are_read_and_each_is_checked() -> None:
    x = recording((2, 4000), "float32")
    blob = tt.encode(x, chunk_samples=1000)
    damaged = bytearray(blob)
    start, end = frames_of(blob)[5]  # row 1, block 2: samples 2000 to 2999
    damaged[(start + end) // 2] ^= 0x10
    whole = tt.decode(blob)
    np.testing.assert_array_equal(tt.decode(bytes(damaged), 0, 2000), whole[:, :2000])
    with pytest.raises(tt.DamagedError, match=r"chunk 5 \(row 1, block 2\): damaged"):
        tt.decode(bytes(damaged), 1500, 2500)
    np.testing.assert_array_equal(tt.windows.in_memory(damaged)[0, 2000:3000], whole[0, 2000:3000])


@pytest.mark.parametrize(
    ("cut", "error", "message"),
    [
        (lambda b, f: b[: f[3][1] - 1], tt.TruncatedError, r"chunk 3 \(row 1, block 1\): cut short"),
        (lambda b, f: b[: f[3][0] + 5], tt.TruncatedError, r"chunk 3 .*prefix"),
        (lambda b, f: b + b"\0\0", tt.DamagedError, "2 unexpected bytes after the last chunk"),
        (lambda b, f: b[:20], tt.TruncatedError, "container header is cut short"),
    ],
)
def test_cut_or_padded_files_are_refused_on_opening(cut: Any, error: type, message: str, tmp_path: Path) -> None:
    blob = tt.encode(recording((2, 4000), "float32"), chunk_samples=1000)
    path = tmp_path / "x.tdw"
    path.write_bytes(cut(blob, frames_of(blob)))
    with pytest.raises(error, match=message):
        tt.open(path)
    with pytest.raises(error, match=message):
        tt.decode(path.read_bytes(), 0, 10)


def test_bare_buffers_are_sliced() -> None:
    x = recording((3000,), "float32")
    blob = tidewell.compress_signal(x)
    np.testing.assert_array_equal(tt.decode(blob, 100, -100), tidewell.decompress_signal(blob)[100:-100])
