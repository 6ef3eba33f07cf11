"""max_error=0 and tight bounds through every way in: encode and decode, the numcodecs codec, the
Zarr v3 codec and the HDF5 filter under h5py. Lossless is bit for bit (signed zeros, subnormals,
float64 beyond float32's range, every integer type, extremes included), with NaN gaps and the
fill value where they were; the predictive engine is named and shown by every configuration."""

from __future__ import annotations

import re
from collections.abc import Callable
from pathlib import Path
from typing import Any

import h5py
import numcodecs
import numpy as np
import pytest
import tidewell_tools as tt
import zarr
from signals import music, sensor
from tidewell_tools import _core, hdf5
from tidewell_tools.zarr_codec import TidewellCodec

SHAPE, CHUNKS = (3, 2000), (2, 900)  # chunks at both edges are padded with the fill value


@pytest.fixture(autouse=True, scope="module")
def registered() -> None:
    hdf5.register()


def walk(dtype: str) -> tuple[np.ndarray[Any, Any], int]:
    """A random walk over most of the type's range, its extremes included, and a fill value."""
    info = np.iinfo(dtype)
    rng = np.random.default_rng(7)
    steps = rng.integers(-3, 4, SHAPE).cumsum(axis=-1) * max(1, (int(info.max) - int(info.min)) >> 10)
    x = np.clip(steps + (int(info.max) + int(info.min)) // 2, info.min, info.max).astype(dtype)
    x[0, 10:13] = [info.min, info.max, info.min]
    fill = int(info.max) - 1
    x[1, 500:540] = fill
    return x, fill


def floats(dtype: str, scale: float, tiny: float) -> tuple[np.ndarray[Any, Any], float]:
    """Waves at ``scale`` with signed zeros, subnormals (``tiny``), NaN and ±inf gaps, and a fill value."""
    rng = np.random.default_rng(3)
    x = (np.sin(np.arange(SHAPE[-1]) / 23.0) + 0.1 * rng.standard_normal(SHAPE)) * scale
    x = x.astype(dtype)
    x[0, 100:110] = [0.0, -0.0, tiny, -tiny, 3 * tiny, np.nan, np.inf, -np.inf, -0.0, tiny / 2]
    x[2, 1500:1600] = np.nan
    fill = -9999.0 * scale
    x[1, 700:760] = fill
    return x, fill


ARRAYS = {
    "float32": floats("float32", 1.0, float(np.float32(1e-40))),
    "float64": floats("float64", 1e300, 1e-310),
    **{dtype: walk(dtype) for dtype in ("int8", "uint8", "int16", "uint16", "int32", "uint32")},
}


def through_encode(x: np.ndarray[Any, Any], fill: Any, _: Path, **coding: Any) -> np.ndarray[Any, Any]:
    return tt.decode(tt.encode(x, chunk_samples=CHUNKS[-1], fill_value=fill, **coding))


def through_numcodecs(x: np.ndarray[Any, Any], fill: Any, _: Path, **coding: Any) -> np.ndarray[Any, Any]:
    codec = numcodecs.get_codec({"id": "tidewell", "fill_value": fill, **coding})
    return np.asarray(codec.decode(codec.encode(x)))


def through_zarr(x: np.ndarray[Any, Any], fill: Any, path: Path, **coding: Any) -> np.ndarray[Any, Any]:
    zarr.create_array(
        path / "a.zarr",
        shape=x.shape,
        chunks=CHUNKS,
        dtype=x.dtype,
        fill_value=fill,
        serializer=TidewellCodec(**coding),
        compressors=None,
    )[...] = x
    return np.asarray(zarr.open_array(path / "a.zarr")[...])


def through_hdf5(x: np.ndarray[Any, Any], fill: Any, path: Path, **coding: Any) -> np.ndarray[Any, Any]:
    with h5py.File(path / "a.h5", "w") as f:
        f.create_dataset("x", data=x, chunks=CHUNKS, fillvalue=fill, **hdf5.compression(**coding))
    with h5py.File(path / "a.h5") as f:
        d = f["x"]
        # A chunk the filter declined would come back exact without being coded at all.
        assert all(d.id.get_chunk_info(i).filter_mask == 0 for i in range(d.id.get_num_chunks()))
        return np.asarray(d[...])


Client = Callable[..., np.ndarray[Any, Any]]
CLIENTS: dict[str, Client] = {
    "encode": through_encode,
    "numcodecs": through_numcodecs,
    "zarr": through_zarr,
    "hdf5": through_hdf5,
}


def bits(x: np.ndarray[Any, Any]) -> np.ndarray[Any, Any]:
    return x.view(f"u{x.dtype.itemsize}")


@pytest.mark.parametrize("client", CLIENTS)
@pytest.mark.parametrize("dtype", ARRAYS)
def test_lossless_is_bit_for_bit(tmp_path: Path, client: str, dtype: str) -> None:
    x, fill = ARRAYS[dtype]
    y = CLIENTS[client](x, fill, tmp_path, max_error=0)
    assert y.dtype == x.dtype and y.shape == x.shape
    np.testing.assert_array_equal(bits(y), bits(x))


def test_an_integer_bound_below_one_count_is_lossless() -> None:
    x, _ = ARRAYS["int16"]
    np.testing.assert_array_equal(tt.decode(tt.encode(x, max_error=0.99)), x)
    coarse = tt.decode(tt.encode(x, max_error=40))
    assert coarse.dtype == np.int16 and 0 < np.max(np.abs(coarse.astype(int) - x)) <= 40


# Counts stored as floats in physical units, as NumPy code makes them, and the lattice each
# chunk is described with.
COUNTS = np.clip(np.random.default_rng(3).integers(-40, 41, 50_000).cumsum() // 4 + 1024, -32768, 32767)
IN_UNITS: dict[str, tuple[Callable[[np.ndarray[Any, Any]], np.ndarray[Any, Any]], str]] = {
    "((c - 1024) / 200).astype(float32)": (lambda c: ((c - 1024) / 200).astype(np.float32), r"step 0\.005"),
    "float32 c * float32(0.005)": (lambda c: c.astype(np.float32) * np.float32(0.005), r"step 0\.00499999\d*"),
    "(c / 10).astype(float32)": (lambda c: (c / 10).astype(np.float32), r"step 0\.1"),
    "(c * 3.3 / 65535 + 1.65).astype(float32)": (
        lambda c: (c * 3.3 / 65535 + 1.65).astype(np.float32),
        r"step 5\.03547\d*e-05, offset 1\.6\d*",
    ),
    "float32 c * gain + offset": (
        lambda c: c.astype(np.float32) * np.float32(3.3 / 65535) + np.float32(1.65),
        r"step 5\.03547\d*e-05, offset 1\.64999\d*, in float32",
    ),
    "float32 c * 0.1 + 1.65": (
        lambda c: c.astype(np.float32) * np.float32(0.1) + np.float32(1.65),
        r"step 0\.1000000\d*, offset 1\.6499999\d*, in float32",
    ),
    "(c - 1024) / 200": (lambda c: (c - 1024) / 200, r"step 1/200"),
    "c * (200 / 65535) - 100": (lambda c: c * (200 / 65535) - 100, r"step 0\.003051804\d*, offset -100"),
    "int32 c << 16": (lambda c: c.astype(np.int32) << 16, r"step 65536"),
}


@pytest.mark.parametrize("made", IN_UNITS)
def test_counts_in_physical_units_cost_what_the_counts_cost(made: str) -> None:
    convert, lattice = IN_UNITS[made]
    x = convert(COUNTS)
    blob = tt.encode(x, max_error=0)
    np.testing.assert_array_equal(bits(tt.decode(blob)), bits(x))
    assert len(blob) <= 1.03 * len(tt.encode(COUNTS.astype(np.int16), max_error=0)) + 64
    assert [re.fullmatch(lattice, c.lattice or "") is not None for c in tt.describe(blob).chunks] == [True]


TIGHT = {
    "float64 sensor series at 1e-6": (sensor(3 * 4000).astype(np.float64).reshape(3, 4000), 1e-6),
    "float32 audio at 1e-4": (music(3 * 4000).reshape(3, 4000), 1e-4),
}


@pytest.mark.parametrize("client", CLIENTS)
@pytest.mark.parametrize("case", TIGHT)
def test_tight_bounds_hold(tmp_path: Path, client: str, case: str) -> None:
    x, bound = TIGHT[case]
    x = x + 1e-7 * np.random.default_rng(1).standard_normal(x.shape).astype(x.dtype)  # detail below the bound
    y = CLIENTS[client](x, None, tmp_path, max_error=bound)
    assert y.dtype == x.dtype
    assert np.max(np.abs(y.astype(np.float64) - x)) <= bound


def test_every_configuration_names_and_uses_the_predictive_engine(tmp_path: Path) -> None:
    x = ARRAYS["int16"][0]
    chosen = {"engine": "predictive", "max_error": 0.0}
    codec = numcodecs.get_codec({"id": "tidewell", **chosen})
    assert codec.get_config().items() >= chosen.items() and numcodecs.get_codec(codec.get_config()) == codec
    serializer = TidewellCodec(**chosen)
    assert serializer.to_dict()["configuration"].items() >= chosen.items()
    words = hdf5.compression(**chosen)["compression_opts"]  # type: ignore[arg-type]
    assert (words[6], words[7:9], words[9]) == (_core.TARGETS["max_error"], (0, 0), _core.ENGINES["predictive"])

    through_zarr(x, 0, tmp_path, **chosen)
    through_hdf5(x, 0, tmp_path, **chosen)
    with h5py.File(tmp_path / "a.h5") as f:
        stored = [f["x"].id.read_direct_chunk(corner)[1] for corner in ((0, 0), (2, 1800))]
    stored += [(tmp_path / "a.zarr" / "c" / "1" / "2").read_bytes(), codec.encode(x)]
    for blob in stored:
        assert {chunk.engine for chunk in tt.describe(blob).chunks} == {"predictive"}
        assert tt.describe(blob).chunks[0].method is None
