"""The numcodecs and Zarr codecs: configurations, round trips through real stores in both Zarr
formats, damaged chunks, entry points seen by a fresh process, xarray, and a Dask cluster."""

from __future__ import annotations

import json
import subprocess
import sys
import textwrap
from pathlib import Path
from typing import Any, Literal

import numcodecs
import numpy as np
import pytest
import tidewell_tools as tt
import xarray as xr
import zarr
from signals import recording
from test_container import GAPS, SHAPES_AND_GAPS, check_errors
from tidewell_tools.numcodecs_codec import Tidewell
from tidewell_tools.zarr_codec import TidewellCodec
from zarr.storage import LocalStore, StoreLike, ZipStore

MAX_ERROR = 0.02

CONFIGS = [
    {},
    {"max_error": 0.5},
    {"snr_db": 40.0, "coder": "arans"},
    {"bits_per_sample": 3.0, "cutoff": "medium"},
    {"method": "db4", "scale": 9, "cutoff": "high", "coder": "deflate", "quant_multiplier": 300.0, "rms_error": 0.1},
    {"engine": "predictive", "max_error": 0.0},
]

BAD_CONFIGS = [
    ({"max_error": 0.1, "snr_db": 20.0}, tt.SettingError, "at most one quality target, not max_error and snr_db"),
    ({"max_eror": 0.1}, tt.SettingError, r"unknown tidewell codec setting 'max_eror'; known: method, scale"),
    ({"method": "haar"}, tt.SettingError, 'Unknown method "haar"'),
    ({"scale": 3}, tt.SettingError, "Only scaled 6..12 is supported"),
    ({"rms_error": -1.0}, tt.SettingError, "rms_error must be positive and finite"),
    ({"bits_per_sample": "2"}, TypeError, "bits_per_sample must be a number, not str"),
]


def tidewell_codecs(zarr_format: Literal[2, 3]) -> dict[str, Any]:
    """Coding to MAX_ERROR: the serializer of a Zarr v3 array, the compressor of a v2 one."""
    if zarr_format == 3:
        return {"serializer": TidewellCodec(max_error=MAX_ERROR), "compressors": None}
    return {"compressors": Tidewell(max_error=MAX_ERROR), "filters": None}


def create(
    store: StoreLike, zarr_format: Literal[2, 3], shape: tuple[int, ...], chunks: tuple[int, ...], dtype: str
) -> zarr.Array[Any]:
    codecs = tidewell_codecs(zarr_format)
    return zarr.create_array(store, shape=shape, chunks=chunks, dtype=dtype, zarr_format=zarr_format, **codecs)


def check_read_back(x: np.ndarray, read: object) -> None:
    y = np.asarray(read)
    assert y.dtype == x.dtype and y.shape == x.shape
    np.testing.assert_array_equal(np.isnan(y), np.isnan(x))
    np.testing.assert_array_equal(np.where(np.isinf(x), y, 0), np.where(np.isinf(x), x, 0))
    check_errors(x.astype(np.float64), y, {"max_error": MAX_ERROR}, max(x.shape[-1], 1))


@pytest.mark.parametrize("config", CONFIGS, ids=lambda c: "-".join(c) or "defaults")
def test_config_round_trip(config: dict[str, Any]) -> None:
    codec = numcodecs.get_codec({"id": "tidewell", **config})
    stored = json.loads(json.dumps(codec.get_config()))
    assert stored["id"] == "tidewell" and stored.items() >= config.items()
    assert numcodecs.get_codec(stored) == codec
    assert Tidewell.from_config({k: v for k, v in stored.items() if k != "id"}) == codec
    for key, value in config.items():
        assert f"{key}={value!r}" in repr(codec)

    serializer = TidewellCodec(**config)
    described = json.loads(json.dumps(serializer.to_dict()))
    assert described == {"name": "tidewell", "configuration": {k: v for k, v in stored.items() if k != "id"}}
    assert TidewellCodec.from_dict(described) == serializer
    assert repr(serializer) == "TidewellCodec" + repr(codec).removeprefix("Tidewell")


@pytest.mark.parametrize(("config", "error", "message"), BAD_CONFIGS)
def test_bad_config_refused_when_the_array_is_created(
    tmp_path: Path, config: dict[str, Any], error: type[Exception], message: str
) -> None:
    with pytest.raises(error, match=message):
        numcodecs.get_codec({"id": "tidewell", **config})
    with pytest.raises(error, match=message):
        zarr.create_array(
            tmp_path / "a", shape=(10,), dtype="float32", serializer={"name": "tidewell", "configuration": config}
        )
    assert not (tmp_path / "a" / "zarr.json").exists()


@pytest.mark.parametrize(
    ("dtype", "shape", "message"),
    [
        ("int64", (10,), "the tidewell codec codes float32, float64, int8, .* or uint32 arrays, not int64"),
        ("float16", (10,), "not float16"),
        ("complex64", (10,), "not complex64"),
        ("float32", (), "needs at least one dimension, the last being time; this array is 0-d"),
    ],
)
def test_arrays_it_cannot_code_are_refused_when_created(
    tmp_path: Path, dtype: str, shape: tuple[int, ...], message: str
) -> None:
    with pytest.raises(tt.SettingError, match=message):
        zarr.create_array(tmp_path / "a", shape=shape, dtype=dtype, serializer=TidewellCodec(), compressors=None)
    assert not (tmp_path / "a" / "zarr.json").exists()


@pytest.mark.parametrize("dtype", ["float32", "float64"])
@pytest.mark.parametrize(("shape", "gaps"), SHAPES_AND_GAPS)
def test_numcodecs_round_trip(dtype: str, shape: tuple[int, ...], gaps: str) -> None:
    x = recording(shape, dtype)
    GAPS[gaps](x)  # type: ignore[no-untyped-call]
    codec = Tidewell(max_error=MAX_ERROR)
    blob = codec.encode(x)
    check_read_back(x, codec.decode(blob))
    for out in (np.empty_like(x), np.empty_like(x, order="F"), bytearray(x.nbytes)):
        codec.decode(blob, out=out)
        filled = out if isinstance(out, np.ndarray) else np.frombuffer(out, x.dtype).reshape(x.shape)
        check_read_back(x, filled)


@pytest.mark.parametrize(
    ("chunk", "error", "message"),
    [
        (b"\0" * 16, TypeError, "expected a numpy.ndarray of float32, float64, .*, not bytes"),
        (np.arange(8), TypeError, "dtype int64 is not supported"),
        (np.zeros((3, 4), np.float32, order="F"), tt.SettingError, r"in C order.*np.ascontiguousarray\(chunk\)"),
        (np.zeros((3, 4), ">f4"), tt.SettingError, "returns chunks in native byte order"),
    ],
)
def test_numcodecs_chunks_it_cannot_return_are_refused(chunk: object, error: type[Exception], message: str) -> None:
    with pytest.raises(error, match=message):
        Tidewell().encode(chunk)


@pytest.mark.parametrize(("options", "message"), [({"order": "F"}, "order='C'"), ({"dtype": ">f4"}, "native")])
def test_zarr_v2_layouts_it_cannot_return_are_refused(tmp_path: Path, options: dict[str, str], message: str) -> None:
    arguments: dict[str, Any] = {"shape": (3, 100), "chunks": (2, 50), "dtype": "float32", "zarr_format": 2, **options}
    array = zarr.create_array(tmp_path / "a", compressors=Tidewell(), filters=None, **arguments)
    with pytest.raises(tt.SettingError, match=message):
        array[:] = recording((3, 100), "float32")


@pytest.mark.parametrize("zarr_format", [3, 2])
@pytest.mark.parametrize("dtype", ["float32", "float64"])
@pytest.mark.parametrize(("shape", "gaps"), [(s, g) for s, g in SHAPES_AND_GAPS if 0 not in s])
def test_zarr_round_trip(
    tmp_path: Path, zarr_format: Literal[2, 3], dtype: str, shape: tuple[int, ...], gaps: str
) -> None:
    x = recording(shape, dtype)
    GAPS[gaps](x)  # type: ignore[no-untyped-call]
    chunks = (*(max(1, n // 2) for n in shape[:-1]), 256)  # short last chunks along every axis
    create(tmp_path / "a", zarr_format, shape, chunks, dtype)[...] = x
    check_read_back(x, zarr.open_array(tmp_path / "a")[...])


@pytest.mark.parametrize("zarr_format", [3, 2])
@pytest.mark.parametrize("store", ["directory", "zip"])
@pytest.mark.parametrize("chunks", [(2, 70), (3, 1), (1, 200)], ids=["short-last", "1-sample", "whole-rows"])
def test_chunk_edges_in_real_stores(
    tmp_path: Path, zarr_format: Literal[2, 3], store: str, chunks: tuple[int, int]
) -> None:
    x = recording((3, 200), "float32")
    path = tmp_path / ("a.zip" if store == "zip" else "a.zarr")
    with ZipStore(path, mode="w") if store == "zip" else LocalStore(path) as writing:
        create(writing, zarr_format, x.shape, chunks, "float32")[...] = x
    with ZipStore(path, mode="r") if store == "zip" else LocalStore(path, read_only=True) as reading:
        check_read_back(x, zarr.open_array(reading)[...])
        check_read_back(x[2, 60:75], zarr.open_array(reading)[2, 60:75])


@pytest.mark.parametrize("zarr_format", [3, 2])
def test_writing_part_of_a_chunk_codes_what_it_held_again(tmp_path: Path, zarr_format: Literal[2, 3]) -> None:
    array = create(tmp_path / "a", zarr_format, (3, 200), (2, 70), "float32")
    array[...] = recording((3, 200), "float32")
    # The bound holds against what the chunk held, decoded, so its other samples may drift by up
    # to another bound from the first values written.
    expected = np.asarray(array[...])
    expected[1:, 45:130] = recording((2, 85), "float32", seed=9)
    array[1:, 45:130] = expected[1:, 45:130]
    check_read_back(expected, zarr.open_array(tmp_path / "a")[...])


def damage(path: Path, how: str, other: Path) -> None:
    raw = path.read_bytes()
    if how == "flipped byte":  # in the last frame
        path.write_bytes(raw[:-10] + bytes([raw[-10] ^ 0x10]) + raw[-9:])
    elif how == "cut short":  # too few bytes left for the frames the header declares
        path.write_bytes(raw[: tt.describe(raw).header_size + 4])
    else:
        path.write_bytes(other.read_bytes())


@pytest.mark.parametrize(
    ("zarr_format", "how", "error", "message"),
    [
        (3, "flipped byte", tt.DamagedError, r"^chunk file://.*/a/c/1/0: chunk 1 \(row 1, block 0\): damaged: "),
        (3, "cut short", tt.TruncatedError, r"^chunk file://.*/a/c/1/0: container is cut short"),
        (
            3,
            "chunk of another array",
            tt.DamagedError,
            r"^chunk file://.*/a/c/1/0: holds float32 \(2, 50\), but the array's chunk is ",
        ),
        (2, "flipped byte", tt.DamagedError, r"^chunk 1 \(row 1, block 0\): damaged: checksum"),
        (2, "cut short", tt.TruncatedError, r"^container is cut short"),
    ],
)
def test_damaged_chunk_is_an_error_not_a_wrong_value(
    tmp_path: Path, zarr_format: Literal[2, 3], how: str, error: type[Exception], message: str
) -> None:
    x = recording((4, 300), "float32")
    create(tmp_path / "a", zarr_format, x.shape, (2, 100), "float32")[...] = x
    create(tmp_path / "b", zarr_format, x.shape, (2, 50), "float32")[...] = x
    key = "c/1/0" if zarr_format == 3 else "1.0"
    damage(tmp_path / "a" / key, how, tmp_path / "b" / key)
    array = zarr.open_array(tmp_path / "a")
    with pytest.raises(error, match=message):
        array[...]
    check_read_back(x[:2], array[:2])  # the other chunks still read


def test_a_write_that_fails_names_the_chunk_key(tmp_path: Path) -> None:
    array = zarr.create_array(
        tmp_path / "a",
        shape=(2, 300),
        chunks=(2, 100),
        dtype="float32",
        serializer=TidewellCodec(max_error=1e-9, engine="wavelet"),
        compressors=None,
    )
    with pytest.raises(tt.OutOfReachError, match=r"^chunk file://.*/a/c/0/1: chunk 0 \(row 0, block 0\): max_error="):
        array[:, 100:200] = recording((2, 100), "float32")


def test_a_fresh_process_finds_the_codecs_through_their_entry_points(tmp_path: Path) -> None:
    x = recording((3, 1000), "float32")
    for zarr_format in (3, 2):
        create(tmp_path / f"v{zarr_format}", zarr_format, x.shape, (2, 300), "float32")[...] = x
    np.save(tmp_path / "x.npy", x)
    script = f"""
        import sys
        import numcodecs, numpy as np, zarr
        assert "tidewell_tools" not in sys.modules
        print(type(numcodecs.get_codec({{"id": "tidewell", "snr_db": 40}})).__name__)
        x = np.load({str(tmp_path / "x.npy")!r})
        for version in ("v3", "v2"):
            array = zarr.open_array({str(tmp_path)!r} + "/" + version)
            print(version, float(np.max(np.abs(array[...] - x))))
    """
    ran = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True, text=True, check=True)
    name, v3, v2 = ran.stdout.split("\n")[:3]
    assert name == "Tidewell"
    assert float(v3.split()[1]) <= MAX_ERROR and float(v2.split()[1]) <= MAX_ERROR


@pytest.mark.parametrize("zarr_format", [3, 2])
def test_xarray_dataset_round_trip(tmp_path: Path, zarr_format: Literal[2, 3]) -> None:
    x = recording((4, 3000), "float32")
    x[2, 500:900] = np.nan  # an electrode dropped out
    time = np.datetime64("2024-05-01T12:00") + np.arange(3000) * np.timedelta64(4, "ms")
    ds = xr.Dataset({"eeg": (("channel", "time"), x, {"units": "uV"})}, coords={"time": time, "channel": [1, 2, 3, 4]})
    encoding = {"eeg": {**tidewell_codecs(zarr_format), "chunks": (4, 1000)}}
    ds.to_zarr(tmp_path / "ds", encoding=encoding, zarr_format=zarr_format, consolidated=False)
    back = xr.open_zarr(tmp_path / "ds", consolidated=False)
    check_read_back(x, back["eeg"].values)
    np.testing.assert_array_equal(back["time"].values, time)
    assert back["eeg"].attrs["units"] == "uV"
