"""netCDF-4 files with the filter, written and read by the netCDF programs users have: Debian's
nccopy (-F) and ncdump (netCDF-C over Debian's HDF5), h5netcdf and xarray's h5netcdf engine (over
h5py's HDF5), and netCDF4-python (over its own HDF5, with its own filters beside ours)."""

from __future__ import annotations

import importlib.util
import re
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path
from typing import Any

import h5netcdf
import h5py
import numpy as np
import pytest
import xarray as xr
from signals import recording
from tidewell_tools import hdf5

NCCOPY, NCDUMP = (shutil.which(name) or name for name in ("nccopy", "ncdump"))
MAX_ERROR = 0.01


@pytest.fixture(autouse=True, scope="module")
def registered() -> None:
    hdf5.register()


def netcdf4_plugins() -> str:
    """Where netCDF4-python keeps its own filters (zstd, blosc, bzip2, ...), found without importing
    it into this process: it points its HDF5 there only while HDF5_PLUGIN_PATH is unset."""
    spec = importlib.util.find_spec("netCDF4")
    assert spec is not None and spec.origin is not None
    return str(Path(spec.origin).with_name("plugins"))


def plugin_path() -> str:
    """HDF5_PLUGIN_PATH as the README tells users to set it: our folder added to the others."""
    return f"{hdf5.plugin_dir()}:{netcdf4_plugins()}"


def run(*args: str) -> subprocess.CompletedProcess[str]:
    env = {"HDF5_PLUGIN_PATH": plugin_path(), "PATH": "/usr/bin:/bin"}
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=120, check=False)


def ncdump_values(path: Path, variable: str = "v") -> np.ndarray[Any, np.dtype[np.float64]]:
    """The values ncdump prints, NaN for the fill value."""
    done = run(NCDUMP, "-v", variable, "-p", "9,17", str(path))
    assert done.returncode == 0, done.stderr
    data = done.stdout.split("data:", 1)[1]
    body = re.search(rf"\b{variable} =(.*?);", data, re.S)
    assert body is not None, done.stdout
    # ncdump marks the fill value "_" and writes float32's specials NaNf and Infinityf.
    return np.array(
        [np.nan if v == "_" else float(v.removesuffix("f")) for v in body.group(1).replace(",", " ").split()]
    )


def netcdf4_python_read(path: Path, variable: str = "v") -> np.ndarray[Any, Any]:
    """The variable as netCDF4-python reads it, masked values as NaN, in a process of its own whose
    HDF5 finds our filter and netCDF4-python's own."""
    out = path.with_suffix(".npy")
    script = f"""
        import netCDF4, numpy as np
        with netCDF4.Dataset({str(path)!r}) as d:
            np.save({str(out)!r}, np.ma.filled(d[{variable!r}][...].astype("f8"), np.nan))
    """
    env = {"HDF5_PLUGIN_PATH": plugin_path()}
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], env=env, capture_output=True, check=False)
    assert done.returncode == 0, done.stderr.decode()
    return np.load(out)


def check_every_chunk_filtered(path: Path, variable: str = "v") -> None:
    with h5py.File(path) as f:
        d = f[variable].id
        infos = [d.get_chunk_info(i) for i in range(d.get_num_chunks())]
    assert infos and all(info.filter_mask == 0 for info in infos)


def test_nccopy_writes_with_the_filter_and_every_reader_reads(tmp_path: Path) -> None:
    x = recording((4, 10_000), "float32")
    with h5netcdf.File(tmp_path / "plain.nc", "w") as f:
        f.dimensions = {"channel": 4, "time": 10_000}
        f.create_variable("v", ("channel", "time"), data=x, chunks=(4, 4096))
    opts = ",".join(map(str, hdf5.Tidewell(max_error=MAX_ERROR).filter_options))
    done = run(NCCOPY, "-F", f"v,{hdf5.FILTER_ID},{opts}", str(tmp_path / "plain.nc"), str(tmp_path / "coded.nc"))
    assert done.returncode == 0, done.stderr
    check_every_chunk_filtered(tmp_path / "coded.nc")
    assert np.max(np.abs(ncdump_values(tmp_path / "coded.nc") - x.ravel())) <= MAX_ERROR
    assert np.max(np.abs(netcdf4_python_read(tmp_path / "coded.nc") - x)) <= MAX_ERROR


def test_nccopy_keeps_a_fill_value_it_does_not_declare(tmp_path: Path) -> None:
    # Profiles with 32767 where nothing was measured, as ocean data come: nccopy writes without
    # HDF5 fill values, so the filter is not told, and the readers mask by _FillValue alone.
    x = (35 + 0.5 * np.sin(np.arange(6000) / 30)).astype("float32").reshape(3, 2000)
    x[0, 1500:] = 32767
    x[2, [10, 700, 1999]] = 32767
    with h5netcdf.File(tmp_path / "plain.nc", "w") as f:
        f.dimensions = {"profile": 3, "depth": 2000}
        v = f.create_variable("v", ("profile", "depth"), data=x, chunks=(3, 1024), fillvalue=np.float32(32767))
        v.attrs["units"] = "psu"
    opts = ",".join(map(str, hdf5.Tidewell(max_error=MAX_ERROR).filter_options))
    done = run(NCCOPY, "-F", f"v,{hdf5.FILTER_ID},{opts}", str(tmp_path / "plain.nc"), str(tmp_path / "coded.nc"))
    assert done.returncode == 0, done.stderr
    check_every_chunk_filtered(tmp_path / "coded.nc")
    missing = x == 32767
    for back in (netcdf4_python_read(tmp_path / "coded.nc"), ncdump_values(tmp_path / "coded.nc").reshape(x.shape)):
        np.testing.assert_array_equal(np.isnan(back), missing)
        assert np.nanmax(np.abs(back - x)) <= MAX_ERROR


def test_h5netcdf_and_xarray_write_what_netcdf4_python_and_ncdump_read(tmp_path: Path) -> None:
    x = recording((3, 5000), "float32")
    x[1, 700:900] = np.nan
    with h5netcdf.File(tmp_path / "h5netcdf.nc", "w") as f:
        f.dimensions = {"channel": 3, "time": 5000}
        f.create_variable(
            "v", ("channel", "time"), data=x, chunks=(3, 2048), compression=hdf5.Tidewell(max_error=MAX_ERROR)
        )
    ds = xr.Dataset({"v": (("channel", "time"), x, {"units": "uV"})})
    encoding = {"v": {"compression": hdf5.Tidewell(max_error=MAX_ERROR), "chunksizes": (3, 2048)}}
    ds.to_netcdf(tmp_path / "xarray.nc", engine="h5netcdf", encoding=encoding)
    for name in ("h5netcdf.nc", "xarray.nc"):
        check_every_chunk_filtered(tmp_path / name)
        for back in (netcdf4_python_read(tmp_path / name), ncdump_values(tmp_path / name).reshape(x.shape)):
            np.testing.assert_array_equal(np.isnan(back), np.isnan(x))
            assert np.nanmax(np.abs(back - x)) <= MAX_ERROR
    assert xr.open_dataset(tmp_path / "xarray.nc", engine="h5netcdf")["v"].attrs["units"] == "uV"


def test_netcdf4_python_keeps_its_own_filters_beside_ours(tmp_path: Path) -> None:
    # With our folder added to HDF5_PLUGIN_PATH rather than put in its place, one netCDF4-python
    # process reads our filter's variables and writes and reads with its own zstd.
    x = recording((2, 3000), "float32")
    with h5netcdf.File(tmp_path / "ours.nc", "w") as f:
        f.dimensions = {"channel": 2, "time": 3000}
        f.create_variable("v", ("channel", "time"), data=x, chunks=(2, 1000), compression=hdf5.Tidewell())
    script = f"""
        import netCDF4, numpy as np
        ours = netCDF4.Dataset({str(tmp_path / "ours.nc")!r})["v"][...]
        with netCDF4.Dataset({str(tmp_path / "zstd.nc")!r}, "w") as d:
            d.createDimension("t", 100)
            d.createVariable("z", "f4", ("t",), compression="zstd")[:] = np.arange(100)
        with netCDF4.Dataset({str(tmp_path / "zstd.nc")!r}) as d:
            assert d["z"].filters()["zstd"] and (d["z"][...] == np.arange(100)).all()
        print(float(np.max(np.abs(ours - np.load({str(tmp_path / "x.npy")!r})))))
    """
    np.save(tmp_path / "x.npy", x)
    env = {"HDF5_PLUGIN_PATH": plugin_path()}
    done = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(script)], env=env, capture_output=True, text=True, check=False
    )
    assert done.returncode == 0, done.stderr
    assert 0 < float(done.stdout) < 0.01
