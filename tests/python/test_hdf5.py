"""The HDF5 filter plugin, driven by h5py from PyPI (its own HDF5) and by Debian's hdf5-tools
(HDF5 1.10): written, read back, inspected, repacked and damaged."""

from __future__ import annotations

import re
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Any

import h5py
import numpy as np
import pytest
from signals import recording
from tidewell_tools import CodecOptions, Target, hdf5
from tidewell_tools.arrays import DTYPES

TOOLS = {name: shutil.which(name) or name for name in ("h5dump", "h5ls", "h5repack", "nm", "readelf")}
PLUGIN = next(Path(hdf5.plugin_dir()).glob("*.so"))
FIXTURES = Path(__file__).with_name("fixtures") / "hdf5"


@pytest.fixture(autouse=True, scope="module")
def registered() -> None:
    hdf5.register()


def run(*args: str, plugins: str | None = None) -> subprocess.CompletedProcess[str]:
    """A fresh process whose only environment is HDF5_PLUGIN_PATH."""
    env = {"HDF5_PLUGIN_PATH": hdf5.plugin_dir() if plugins is None else plugins}
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=60, check=False)


def write(path: Path, data: np.ndarray[Any, Any], chunks: tuple[int, ...], **coding: Any) -> None:
    with h5py.File(path, "w") as f:
        f.create_dataset("x", data=data, chunks=chunks, **hdf5.compression(**coding))


def chunk_infos(path: Path) -> list[Any]:
    with h5py.File(path) as f:
        d = f["x"].id
        return [d.get_chunk_info(i) for i in range(d.get_num_chunks())]


CASES = [
    ("float32", (10_000,), (4096,), {"max_error": 0.01}),
    ("float64", (10_000,), (4096,), {"rms_error": 0.002}),
    ("float32", (5, 3000), (2, 1024), {"max_error": 0.005}),
]


@pytest.mark.parametrize(("dtype", "shape", "chunks", "coding"), CASES)
def test_datasets_read_back_within_the_bound_every_chunk_coded_and_smaller(
    tmp_path: Path, dtype: str, shape: tuple[int, ...], chunks: tuple[int, ...], coding: dict[str, float]
) -> None:
    data = recording(shape, dtype)
    data.flat[123] = np.nan
    write(tmp_path / "a.h5", data, chunks, **coding)
    with h5py.File(tmp_path / "a.h5") as f:
        back = f["x"][...]
    assert back.dtype == data.dtype and back.shape == data.shape
    assert np.array_equal(np.isnan(back), np.isnan(data))
    finite = np.isfinite(data)
    error = back.astype(np.float64) - data
    kind, value = next(iter(coding.items()))
    if kind == "max_error":
        assert np.max(np.abs(error[finite])) <= value
    else:
        # Met on each chunk as HDF5 hands it over, the fill value padding an edge chunk included:
        # checked on the whole chunks.
        whole = error[: shape[0] // chunks[0] * chunks[0]]
        assert np.sqrt(np.nanmean(whole**2)) <= value
    chunk_bytes = int(np.prod(chunks)) * data.itemsize
    infos = chunk_infos(tmp_path / "a.h5")
    assert len(infos) == np.prod([-(-s // c) for s, c in zip(shape, chunks, strict=True)])
    assert all(info.filter_mask == 0 for info in infos)
    assert all(info.size < chunk_bytes / 2 for info in infos)


def test_an_error_bound_out_of_reach_leaves_the_chunks_as_they_are(tmp_path: Path) -> None:
    # No coding of the wavelet engine meets 1e-12: the filter declines those chunks, and HDF5 keeps
    # them exact and marks them in their filter masks, rather than a coding that would break the
    # bound. (A mandatory filter would fail the write instead, but h5py's HDF5 2.0 then crashes
    # when the file is closed.)
    data = recording((5, 3000), "float64")
    write(tmp_path / "a.h5", data, (2, 1024), max_error=1e-12, engine="wavelet")
    with h5py.File(tmp_path / "a.h5") as f:
        assert np.array_equal(f["x"][...], data)
    assert all(info.filter_mask != 0 for info in chunk_infos(tmp_path / "a.h5"))


def test_a_fresh_process_reads_with_only_the_plugin_path(tmp_path: Path) -> None:
    data = recording((3, 2500), "float64")
    write(tmp_path / "a.h5", data, (3, 1000), snr_db=50)
    with h5py.File(tmp_path / "a.h5") as f:
        here = f["x"][...]
    code = "import h5py, numpy, sys; numpy.save(sys.argv[2], h5py.File(sys.argv[1])['x'][...])"
    done = run(sys.executable, "-c", code, str(tmp_path / "a.h5"), str(tmp_path / "b.npy"))
    assert done.returncode == 0, done.stderr
    assert np.array_equal(np.load(tmp_path / "b.npy"), here)


def dumped_values(
    path: Path, *options: str, plugins: str | None = None
) -> tuple[list[float], subprocess.CompletedProcess[str]]:
    """The values h5dump prints for dataset x (none when it cannot read them: it still exits 0)."""
    done = run(TOOLS["h5dump"], "-d", "x", "-m", "%.9g", *options, str(path), plugins=plugins)
    data = re.search(r"DATA \{(.*?)\}", done.stdout, re.S)
    assert data is not None, done.stdout
    numbers = re.sub(r"\(\d+(,\d+)*\):", " ", data.group(1))
    return [float(v) for v in re.findall(r"[-+0-9.eE]+|nan", numbers)], done


def test_h5dump_prints_the_values_and_h5ls_the_filter(tmp_path: Path) -> None:
    data = recording((2, 700), "float32")
    write(tmp_path / "a.h5", data, (2, 512), max_error=0.01, options=CodecOptions(method="db4", coder="arans"))
    with h5py.File(tmp_path / "a.h5") as f:
        here = f["x"][...]
    values, done = dumped_values(tmp_path / "a.h5")
    assert done.returncode == 0
    np.testing.assert_allclose(values, here.ravel(), rtol=1e-6, atol=1e-6)

    opts = hdf5.compression(max_error=0.01, options=CodecOptions(method="db4", coder="arans"))["compression_opts"]
    listing = run(TOOLS["h5ls"], "-v", f"{tmp_path / 'a.h5'}/x").stdout
    words = ", ".join(str(w) for w in (*opts, 1, 1, 0, 0, 2, 2, 512))
    assert f"tidewell-{hdf5.FILTER_ID} OPT {{{words}}}" in listing


def test_h5repack_writes_with_the_user_defined_filter(tmp_path: Path) -> None:
    data = recording((4, 5000), "float64")
    with h5py.File(tmp_path / "raw.h5", "w") as f:
        f.create_dataset("x", data=data, chunks=(2, 2048))
    opts = hdf5.compression(target=Target.max_error(0.01))["compression_opts"]
    spec = f"x:UD={hdf5.FILTER_ID},0,{len(opts)}," + ",".join(map(str, opts))
    done = run(TOOLS["h5repack"], "-f", spec, str(tmp_path / "raw.h5"), str(tmp_path / "packed.h5"))
    assert done.returncode == 0, done.stderr
    with h5py.File(tmp_path / "packed.h5") as f:
        assert np.max(np.abs(f["x"][...] - data)) <= 0.01
    infos = chunk_infos(tmp_path / "packed.h5")
    assert all(info.filter_mask == 0 and info.size < 2 * 2048 * 8 / 4 for info in infos)


def test_a_damaged_chunk_fails_on_read(tmp_path: Path) -> None:
    data = recording((3000,), "float32")
    write(tmp_path / "a.h5", data, (1000,))
    second = chunk_infos(tmp_path / "a.h5")[1]
    raw = bytearray((tmp_path / "a.h5").read_bytes())
    raw[second.byte_offset + second.size // 2] ^= 0x08
    (tmp_path / "a.h5").write_bytes(raw)
    with h5py.File(tmp_path / "a.h5") as f:
        assert f["x"][:1000].shape == (1000,)  # the other chunks still read
        with pytest.raises(OSError, match="filter returned failure"):
            f["x"][...]
    values, done = dumped_values(tmp_path / "a.h5", "--enable-error-stack")
    assert values == []
    assert "tidewell filter: chunk 0 (row 0, block 0): damaged: checksum" in done.stderr


def test_without_the_plugin_reading_fails(tmp_path: Path) -> None:
    write(tmp_path / "a.h5", recording((2000,), "float32"), (1000,))
    code = "import h5py, sys; h5py.File(sys.argv[1])['x'][...]"
    done = run(sys.executable, "-c", code, str(tmp_path / "a.h5"), plugins=str(tmp_path))
    assert done.returncode != 0 and "OSError" in done.stderr
    values, _ = dumped_values(tmp_path / "a.h5", plugins=str(tmp_path))
    assert values == []


@pytest.mark.parametrize("dtype", list(DTYPES))
def test_every_element_type_of_the_container_takes_the_filter(tmp_path: Path, dtype: str) -> None:
    # Chunks that do not divide the shape along either axis: edge chunks padded with HDF5's
    # default fill value, zero, which each integer signal here crosses.
    wave = recording((3, 1500), "float64")
    if np.dtype(dtype).kind == "f":
        data, bound = wave.astype(dtype), 0.01
    else:
        info = np.iinfo(dtype)
        span = float(info.max) - float(info.min)
        data = np.round(info.min / 2 + info.max / 2 + wave / np.abs(wave).max() * span * 0.45)
        data, bound = data.astype(dtype), max(1.0, 1e-3 * span)
    write(tmp_path / "a.h5", data, (2, 1024), max_error=bound)
    with h5py.File(tmp_path / "a.h5") as f:
        back = f["x"][...]
    assert back.dtype == data.dtype
    assert np.max(np.abs(back.astype(np.float64) - data)) <= bound
    assert all(info.filter_mask == 0 for info in chunk_infos(tmp_path / "a.h5"))


@pytest.mark.parametrize("scale", [2e-6, 1.0, 1e6])
def test_a_chunk_is_coded_relative_to_its_range_whatever_its_units(tmp_path: Path, scale: float) -> None:
    # EEG in volts, strain, MEG in tesla: the same signal at any scale, coded as well.
    data = recording((2, 3000), "float32") * np.float32(scale)
    write(tmp_path / "a.h5", data, (2, 1024), max_error=0.001 * scale)
    with h5py.File(tmp_path / "a.h5") as f:
        error = np.max(np.abs(f["x"][...].astype(np.float64) - data))
    assert 0 < error <= 0.001 * scale
    infos = chunk_infos(tmp_path / "a.h5")
    assert all(info.filter_mask == 0 for info in infos)
    assert sum(info.size for info in infos) < data.nbytes / 3


def test_element_types_the_container_does_not_hold_are_refused(tmp_path: Path) -> None:
    with h5py.File(tmp_path / "a.h5", "w") as f:
        for dtype in (">f8", ">i2", "float16", "int64", "uint64"):
            with pytest.raises(
                ValueError, match=r"elements must be little-endian float32, float64, int8, .* or uint32"
            ):
                f.create_dataset(dtype, data=np.zeros(100, dtype), chunks=(10,), **hdf5.compression())
        # Values beyond float32 are coded like any others, relative to their chunk's range.
        data = np.ones(100)
        data[70] = 1e300
        f.create_dataset("huge", data=data, chunks=(50,), **hdf5.compression())
    with h5py.File(tmp_path / "a.h5") as f:
        d = f["huge"]
        assert [d.id.get_chunk_info(i).filter_mask for i in range(2)] == [0, 0]
        np.testing.assert_allclose(d[...], data, rtol=0, atol=1e297)


def create_with_pipeline(f: h5py.File, name: str, data: np.ndarray[Any, Any], *filters: str) -> None:
    """A dataset whose filters run in the order given, ours named "tidewell", written with data."""
    dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
    dcpl.set_chunk((1000,))
    steps = {
        "tidewell": lambda: dcpl.set_filter(
            hdf5.FILTER_ID, h5py.h5z.FLAG_OPTIONAL, hdf5.Tidewell(max_error=0.01).filter_options
        ),
        "shuffle": dcpl.set_shuffle,
        "nbit": lambda: dcpl.set_filter(h5py.h5z.FILTER_NBIT),
        "scaleoffset": lambda: dcpl.set_scaleoffset(h5py.h5z.SO_FLOAT_DSCALE, 3),
        "deflate": lambda: dcpl.set_deflate(4),
        "fletcher32": dcpl.set_fletcher32,
    }
    for name_ in filters:
        steps[name_]()
    space = h5py.h5s.create_simple(data.shape)
    h5py.h5d.create(f.id, name.encode(), h5py.h5t.py_create(data.dtype), space, dcpl=dcpl)
    f[name][...] = data


@pytest.mark.parametrize(
    ("pipeline", "refused"),
    [
        (("shuffle", "tidewell"), "shuffle (filter 2)"),
        (("nbit", "tidewell"), "nbit (filter 5)"),
        (("scaleoffset", "tidewell"), "scaleoffset (filter 6)"),
        (("deflate", "tidewell", "fletcher32"), "deflate (filter 1)"),
        (("fletcher32", "tidewell"), "fletcher32 (filter 3)"),
        (("tidewell", "fletcher32"), None),
        (("tidewell", "deflate", "fletcher32"), None),
    ],
)
def test_a_filter_ahead_of_ours_is_refused_when_the_dataset_is_created(
    tmp_path: Path, pipeline: tuple[str, ...], refused: str | None
) -> None:
    data = recording((2500,), "float32")
    with h5py.File(tmp_path / "a.h5", "w") as f:
        if refused is not None:
            with pytest.raises(
                ValueError, match=re.escape(refused) + " comes before tidewell in the dataset's pipeline"
            ):
                create_with_pipeline(f, "x", data, *pipeline)
            assert "x" not in f
            return
        create_with_pipeline(f, "x", data, *pipeline)
    with h5py.File(tmp_path / "a.h5") as f:
        assert np.max(np.abs(f["x"][...] - data)) <= 0.01
    assert all(info.filter_mask == 0 for info in chunk_infos(tmp_path / "a.h5"))


def test_h5py_shuffle_ahead_of_ours_is_refused_with_the_reason(tmp_path: Path) -> None:
    with (
        h5py.File(tmp_path / "a.h5", "w") as f,
        pytest.raises(
            ValueError,
            match=r"tidewell filter: shuffle .* would "
            r"hand tidewell bytes that are not the samples",
        ),
    ):
        f.create_dataset("x", data=np.zeros(100, "f4"), chunks=(50,), shuffle=True, compression=hdf5.Tidewell())


def test_the_filter_object_selects_the_filter_as_compression_does(tmp_path: Path) -> None:
    data = recording((3, 2000), "float64")
    chosen = hdf5.Tidewell(rms_error=0.002, options=CodecOptions(method="db4"))
    assert isinstance(chosen, h5py.filters.FilterRefBase)
    assert dict(chosen) == hdf5.compression(rms_error=0.002, options=CodecOptions(method="db4"))
    assert chosen.filter_id == hdf5.FILTER_ID and chosen == hdf5.Tidewell(
        rms_error=0.002, options=CodecOptions(method="db4")
    )
    with h5py.File(tmp_path / "a.h5", "w") as f:
        f.create_dataset("object", data=data, chunks=(3, 1000), compression=chosen)
        f.create_dataset("keywords", data=data, chunks=(3, 1000), **chosen)
    with h5py.File(tmp_path / "a.h5") as f:
        for name in ("object", "keywords"):
            assert f[name].id.get_create_plist().get_filter_by_id(hdf5.FILTER_ID)[1][:10] == chosen.filter_options
            assert np.sqrt(np.mean((f[name][...] - data) ** 2)) <= 0.002


def test_a_file_of_layout_one_still_reads(tmp_path: Path) -> None:
    # Written by the filter before its parameters had an engine and a fill value (container version 1).
    with h5py.File(FIXTURES / "layout-v1.h5") as f:
        assert f["x"].id.get_create_plist().get_filter_by_id(hdf5.FILTER_ID)[1][0] == 1
        given, back = f["x_given"][...], f["x"][...]
        assert back.dtype == np.float32
        np.testing.assert_array_equal(np.isnan(back), np.isnan(given))
        assert np.nanmax(np.abs(back - given)) <= 0.01
        # Layout 1 coded an edge chunk with its padding (the fill value, -9999 here): the whole
        # chunks keep their accuracy, the edge chunk reads as it was written.
        assert np.max(np.abs(f["y"][:1024] - f["y_given"][:1024])) < 0.01


def test_compression_arguments() -> None:
    default = hdf5.compression()
    assert default == {"compression": hdf5.FILTER_ID, "compression_opts": (2, 1, 11, 0, 255, 0, 0, 0, 0, 0)}
    opts = hdf5.compression(bits_per_sample=2.5, options=CodecOptions(method="cdf53", scale=9, cutoff="high"))
    assert opts["compression_opts"][:7] == (2, 0, 9, 2, 255, 0, 4)
    words = np.array(opts["compression_opts"][7:9], dtype=np.uint32)
    assert words.view(np.float64)[0] == 2.5
    with pytest.raises(ValueError, match="at most one quality target"):
        hdf5.compression(max_error=1.0, target=Target.snr_db(40))
    with pytest.raises(ValueError, match="positive and finite"):
        hdf5.compression(rms_error=-1.0)


def test_register_adds_the_folder_once_and_the_module_prints_it() -> None:
    hdf5.register()
    paths = [h5py.h5pl.get(i) for i in range(h5py.h5pl.size())]
    assert paths.count(hdf5.plugin_dir().encode()) == 1
    assert run(sys.executable, "-m", "tidewell_tools.hdf5").stdout == hdf5.plugin_dir() + "\n"


def test_the_plugin_exports_two_entry_points_and_links_no_hdf5() -> None:
    listing = run(TOOLS["nm"], "-D", "--defined-only", str(PLUGIN)).stdout
    assert sorted(line.split()[-1] for line in listing.splitlines()) == ["H5PLget_plugin_info", "H5PLget_plugin_type"]
    needed = re.findall(r"NEEDED.*\[(.*)\]", run(TOOLS["readelf"], "-d", str(PLUGIN)).stdout)
    assert needed and not any("hdf5" in name for name in needed)
    assert list(Path(hdf5.plugin_dir()).iterdir()) == [PLUGIN]


@pytest.mark.parametrize(
    ("shape", "chunks", "dtype", "coding"),
    [
        ((64, 12, 4), (16, 12, 4), "float32", {"max_error": 0.01}),  # a short last axis: a few samples a row
        ((2000, 2), (500, 2), "float32", {"max_error": 0.01}),  # two samples a row
        ((4, 8192), (4, 4096), "float64", {"max_error": 0.0}),  # noise in float64, kept exactly
    ],
)
def test_no_chunk_is_stored_larger_than_raw(
    tmp_path: Path, shape: tuple[int, ...], chunks: tuple[int, ...], dtype: str, coding: dict[str, float]
) -> None:
    data = np.random.default_rng(7).standard_normal(shape).astype(dtype)
    write(tmp_path / "a.h5", data, chunks, **coding)
    raw = int(np.prod(chunks)) * data.itemsize
    infos = chunk_infos(tmp_path / "a.h5")
    assert infos and all(info.size <= raw for info in infos)
    assert all(info.filter_mask == 1 for info in infos if info.size == raw)  # declined: stored as they are
    with h5py.File(tmp_path / "a.h5") as f:
        back = f["x"][...]
    assert np.max(np.abs(back - data)) <= coding["max_error"]
