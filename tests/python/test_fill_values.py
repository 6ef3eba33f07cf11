"""What real clients hand the codec: chunks at an array's edges padded with its fill value (or
zeros), and missing samples marked with it. Each client's chunks come back with their samples
within the target, and the fill value, NaN and infinities exact: h5py (HDF5's fill values and fill
times), Zarr v3 (the array's fill_value), Zarr v2 through the numcodecs codec (fill_value=), xarray
data opened from netCDF with a _FillValue, and the command's --missing."""

from __future__ import annotations

from pathlib import Path
from typing import Any, Literal

import h5py
import numpy as np
import pytest
import xarray as xr
import zarr
from client_chunks import check_chunks
from command import run
from tidewell_tools import SettingError, hdf5
from tidewell_tools.numcodecs_codec import Tidewell
from tidewell_tools.zarr_codec import TidewellCodec

NETCDF_FILL = 9.969209968386869e36  # netCDF's default fill value of float32 and float64
TARGETS = [{}, {"max_error": 0.01}, {"rms_error": 0.005}, {"snr_db": 50.0}]
# With no target the default options code these signals to within this.
DEFAULT_BOUND = {"max_error": 0.01}


@pytest.fixture(autouse=True, scope="module")
def registered() -> None:
    hdf5.register()


def signal(shape: tuple[int, ...], dtype: str, fill: float | None, offset: float = 1000.0) -> np.ndarray[Any, Any]:
    """Slow waves on an offset, with a run of missing samples marked by ``fill`` when there is one."""
    x = offset + np.sin(np.arange(int(np.prod(shape))) / 50).reshape(shape)
    if fill is not None:
        x[..., 300:420] = fill
    return x.astype(dtype)


def bound(target: dict[str, float]) -> dict[str, float]:
    return target or DEFAULT_BOUND


@pytest.mark.parametrize("target", TARGETS, ids=lambda t: next(iter(t), "options"))
@pytest.mark.parametrize(
    ("fill", "padding"),
    [
        ({}, 0.0),  # HDF5's default fill value
        ({"fillvalue": NETCDF_FILL}, NETCDF_FILL),
        ({"fillvalue": -9999.0}, -9999.0),
        # Never written: HDF5 pads with zeros, and the fill value marks nothing.
        ({"fillvalue": 5.0, "fill_time": "never"}, 0.0),
    ],
    ids=["default", "netcdf", "-9999", "never-written"],
)
def test_h5py_edge_chunks_and_missing_samples(
    tmp_path: Path, fill: dict[str, Any], padding: float, target: dict[str, float]
) -> None:
    # The first example of the report that asked for this: (4, 10000) in chunks of (4, 4096), and
    # (3, 4096) so that the edge also runs along the first axis.
    x = signal((4, 10_000), "float32", fill.get("fillvalue") if "fill_time" not in fill else None)
    with h5py.File(tmp_path / "a.h5", "w") as f:
        for chunks in ((4, 4096), (3, 4096)):
            f.create_dataset(str(chunks), data=x, chunks=chunks, **fill, **hdf5.compression(**target))
    with h5py.File(tmp_path / "a.h5") as f:
        for chunks in ((4, 4096), (3, 4096)):
            d = f[str(chunks)]
            assert all(d.id.get_chunk_info(i).filter_mask == 0 for i in range(d.id.get_num_chunks()))
            check_chunks(x, d[...], chunks, bound(target), padding)


def zarr_array(
    path: Path, zarr_format: Literal[2, 3], x: np.ndarray[Any, Any], chunks: tuple[int, ...], fill: Any, **target: float
) -> zarr.Array[Any]:
    codecs: dict[str, Any] = (
        {"serializer": TidewellCodec(**target), "compressors": None}
        if zarr_format == 3
        else {"compressors": Tidewell(fill_value=fill, **target), "filters": None}
    )
    array = zarr.create_array(
        path, shape=x.shape, chunks=chunks, dtype=x.dtype, fill_value=fill, zarr_format=zarr_format, **codecs
    )
    array[...] = x
    return zarr.open_array(path)


@pytest.mark.parametrize("target", TARGETS, ids=lambda t: next(iter(t), "options"))
@pytest.mark.parametrize("fill", [0.0, -9999.0, NETCDF_FILL, float("nan")])
@pytest.mark.parametrize("zarr_format", [3, 2])
@pytest.mark.parametrize("dtype", ["float32", "float64"])
def test_zarr_edge_chunks_and_missing_samples(
    tmp_path: Path, zarr_format: Literal[2, 3], dtype: str, fill: float, target: dict[str, float]
) -> None:
    # The second example: 1000 + sin in chunks of (2, 1000) of a (2, 1050) array, which Zarr
    # refused with fill_value 0.
    x = signal((2, 1050), dtype, fill)
    y = zarr_array(tmp_path / "a", zarr_format, x, (2, 1000), fill, **target)[...]
    check_chunks(x, y, (2, 1000), bound(target), fill)


def test_a_write_in_part_pads_with_the_fill_value_and_keeps_it(tmp_path: Path) -> None:
    array = zarr.create_array(
        tmp_path / "a",
        shape=(3, 500),
        chunks=(2, 200),
        dtype="float32",
        fill_value=-9999.0,
        serializer=TidewellCodec(max_error=0.01),
        compressors=None,
    )
    part = signal((1, 150), "float32", None)
    array[1:2, 120:270] = part
    expected = np.full((3, 500), -9999.0, "float32")
    expected[1:2, 120:270] = part
    check_chunks(expected, zarr.open_array(tmp_path / "a")[...], (2, 200), {"max_error": 0.01}, -9999.0)


@pytest.mark.parametrize("zarr_format", [3, 2])
def test_xarray_data_from_netcdf_with_a_fill_value_into_zarr(tmp_path: Path, zarr_format: Literal[2, 3]) -> None:
    # The third: netCDF data whose _FillValue is -9999, opened by xarray (NaN where missing) and
    # stored in Zarr with it. xarray writes -9999 where the data are missing, keeps _FillValue as an
    # attribute and gives the Zarr array NaN: the codec is told the missing value itself.
    x = signal((2, 3000), "float32", None)
    x[0, 1000:1200] = np.nan
    xr.Dataset({"v": (("c", "t"), x)}).to_netcdf(
        tmp_path / "a.nc", engine="h5netcdf", encoding={"v": {"_FillValue": -9999.0}}
    )
    ds = xr.open_dataset(tmp_path / "a.nc", engine="h5netcdf")
    fill = ds["v"].encoding["_FillValue"]
    codecs: dict[str, Any] = (
        {"serializer": TidewellCodec(max_error=0.01, fill_value=fill), "compressors": None}
        if zarr_format == 3
        else {"compressors": Tidewell(max_error=0.01, fill_value=fill), "filters": None}
    )
    encoding = {"v": {**codecs, "chunks": (2, 1100), "_FillValue": fill}}
    ds.to_zarr(tmp_path / "a.zarr", encoding=encoding, consolidated=False, zarr_format=zarr_format)
    stored = zarr.open_array(tmp_path / "a.zarr/v")[...]
    assert np.count_nonzero(stored == -9999.0) == 200
    check_chunks(np.where(np.isnan(x), np.float32(-9999.0), x), stored, (2, 1100), {"max_error": 0.01}, -9999.0)
    back = xr.open_zarr(tmp_path / "a.zarr", consolidated=False)["v"].values
    np.testing.assert_array_equal(np.isnan(back), np.isnan(x))


@pytest.mark.parametrize("zarr_format", [3, 2])
def test_xarray_missing_values_the_codec_was_not_told_of(tmp_path: Path, zarr_format: Literal[2, 3]) -> None:
    # The same, as users write it: the codec is given a target and nothing else. xarray writes
    # -9999 where data are missing and the array's fill value stays NaN, so nobody tells the codec;
    # the value stands far outside the rest and must come back exactly, or xarray reads it as data.
    x = signal((2, 3000), "float32", None)
    x[0, 1000:1200] = np.nan
    x[1, 2990] = np.nan  # one missing sample alone in its chunk
    codecs: dict[str, Any] = (
        {"serializer": TidewellCodec(max_error=0.01), "compressors": None}
        if zarr_format == 3
        else {"compressors": Tidewell(max_error=0.01), "filters": None}
    )
    encoding = {"v": {**codecs, "chunks": (2, 1100), "_FillValue": -9999.0}}
    xr.Dataset({"v": (("c", "t"), x)}).to_zarr(
        tmp_path / "a.zarr", encoding=encoding, consolidated=False, zarr_format=zarr_format
    )
    stored = zarr.open_array(tmp_path / "a.zarr/v")[...]
    assert np.count_nonzero(stored == -9999.0) == 201
    back = xr.open_zarr(tmp_path / "a.zarr", consolidated=False)["v"].values
    np.testing.assert_array_equal(np.isnan(back), np.isnan(x))
    assert np.nanmax(np.abs(back - x)) <= 0.01


def test_a_zarr_codec_fill_value_that_is_not_the_arrays_is_refused(tmp_path: Path) -> None:
    array = zarr.create_array(
        tmp_path / "a",
        shape=(2, 50),
        chunks=(2, 40),
        dtype="float32",
        fill_value=0.0,
        serializer=TidewellCodec(fill_value=-9999.0),
        compressors=None,
    )
    with pytest.raises(
        SettingError, match=r"^chunk file://.*/a/c/0/[01]: the tidewell codec's fill_value -9999.0 differs"
    ):
        array[...] = signal((2, 50), "float32", None)


@pytest.mark.parametrize(("dtype", "missing", "target"), [("float32", "-9999", "0.01"), ("int16", "-32768", "5")])
def test_the_command_keeps_missing_samples_exactly(tmp_path: Path, dtype: str, missing: str, target: str) -> None:
    x = signal((2, 5000), "float64", None, offset=0.0) * (1000 if dtype == "int16" else 1)
    x = x.astype(dtype)
    x[..., 300:420] = int(missing)
    np.save(tmp_path / "x.npy", x)
    done = run("compress", "--missing", missing, "--max-error", target, "x.npy", cwd=tmp_path)
    assert done.returncode == 0, done.stderr.decode()
    assert run("decompress", "-o", "y.npy", "x.npy.tdw", cwd=tmp_path).returncode == 0
    check_chunks(x, np.load(tmp_path / "y.npy"), x.shape, {"max_error": float(target)}, int(missing))


def test_the_command_keeps_undeclared_missing_samples_and_says_so(tmp_path: Path) -> None:
    x = signal((2, 5000), "float32", -9999.0)
    np.savetxt(tmp_path / "x.csv", x.T, delimiter=",")
    assert run("compress", "--max-error", "0.01", "x.csv", cwd=tmp_path).returncode == 0
    assert run("decompress", "-o", "y.npy", "x.csv.tdw", cwd=tmp_path).returncode == 0
    back = np.load(tmp_path / "y.npy")
    np.testing.assert_array_equal(back == -9999.0, x == -9999.0)
    assert np.max(np.abs(back - x)) <= 0.01
    said = run("info", "x.csv.tdw", cwd=tmp_path).stdout.decode()
    assert "gaps        240 samples of -9999.0 kept exactly" in said
