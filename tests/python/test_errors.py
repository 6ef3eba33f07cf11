"""Each kind of failure raises its own class wherever a caller meets the codec: the package's
functions, the numcodecs codec, the Zarr v3 codec, and the HDF5 filter's messages. The C++ tests
cover every way bytes can be damaged; these check that each kind keeps its class on the way up."""

from __future__ import annotations

import pickle
import subprocess
import sys
from collections.abc import Callable
from pathlib import Path
from typing import Any

import h5py
import numpy as np
import pytest
import tidewell
import tidewell_tools as tt
import zarr
from signals import recording
from test_hdf5 import dumped_values, write
from tidewell_tools import errors, hdf5
from tidewell_tools.numcodecs_codec import Tidewell
from tidewell_tools.zarr_codec import TidewellCodec

X = recording((2, 600))
BLOB = tt.encode(X, max_error=0.02, chunk_samples=250)
BARE = tidewell.compress_signal(X[0])


def flipped(blob: bytes, at: int) -> bytes:
    damaged = bytearray(blob)
    damaged[at] ^= 0x10
    return bytes(damaged)


DAMAGED = flipped(BLOB, len(BLOB) // 2)
CUT = BLOB[:-3]

PACKAGE_CASES: list[tuple[str, Callable[[], object], type[Exception]]] = [
    ("decode damaged", lambda: tt.decode(DAMAGED), tt.DamagedError),
    ("describe damaged", lambda: tt.describe(DAMAGED), tt.DamagedError),
    ("decode foreign", lambda: tt.decode(b"RIFF" + BLOB[4:]), tt.DamagedError),
    ("decode truncated", lambda: tt.decode(CUT), tt.TruncatedError),
    ("describe truncated", lambda: tt.describe(CUT, verify=False), tt.TruncatedError),
    ("decode bare damaged", lambda: tt.decode(BARE[:8] + b"xxxx" + BARE[12:]), tt.DamagedError),
    ("decode bare truncated", lambda: tt.decode(BARE[:-5]), tt.TruncatedError),
    ("encode bad chunk length", lambda: tt.encode(X, chunk_samples=0), tt.SettingError),
    ("encode 0-d array", lambda: tt.encode(np.array(1.0)), tt.SettingError),
    ("encode two targets", lambda: tt.encode(X, max_error=1.0, snr_db=3.0), tt.SettingError),
    ("encode a fill its dtype cannot hold", lambda: tt.encode(X.astype(np.int8), fill_value=300), tt.SettingError),
    ("options the module refuses", lambda: tt.CodecOptions(scale=13), tt.SettingError),
    ("encode error out of reach", lambda: tt.encode(X, max_error=1e-12, engine="wavelet"), tt.OutOfReachError),
    ("encode size out of reach", lambda: tt.encode(X, bits_per_sample=1e-4), tt.OutOfReachError),
]


@pytest.mark.parametrize(("call", "error"), [case[1:] for case in PACKAGE_CASES], ids=[c[0] for c in PACKAGE_CASES])
def test_the_package_raises_the_class_of_each_kind(call: Callable[[], object], error: type[Exception]) -> None:
    with pytest.raises(error) as raised:
        call()
    assert isinstance(raised.value, tt.TidewellError) and isinstance(raised.value, ValueError)


def test_bare_buffers_keep_the_modules_messages() -> None:
    for data in (BARE[:-5], BARE[:8] + b"xxxx" + BARE[12:], BARE[:30]):
        with pytest.raises(ValueError) as module:
            tidewell.decompress_signal(data)
        with pytest.raises(tt.DamagedError) as package:
            tt.decode(data)
        assert str(package.value) == str(module.value)


def test_the_classes_are_one_hierarchy_that_pickles() -> None:
    assert issubclass(tt.TruncatedError, tt.DamagedError)
    assert issubclass(tt.OutOfMemoryError, MemoryError)
    for cls in (tt.DamagedError, tt.TruncatedError, tt.SettingError, tt.OutOfReachError, tt.OutOfMemoryError):
        assert issubclass(cls, tt.TidewellError) and getattr(errors, cls.__name__) is cls
        back = pickle.loads(pickle.dumps(cls("chunk 3: reason")))
        assert type(back) is cls and str(back) == "chunk 3: reason"


CODEC_CASES: list[tuple[str, Callable[[], object], type[Exception]]] = [
    ("decode damaged", lambda: Tidewell().decode(DAMAGED), tt.DamagedError),
    ("decode truncated", lambda: Tidewell().decode(CUT), tt.TruncatedError),
    ("bad setting", lambda: Tidewell(scale=3), tt.SettingError),
    ("unknown setting", lambda: Tidewell(max_eror=0.1), tt.SettingError),
    ("out of reach", lambda: Tidewell(max_error=1e-12, engine="wavelet").encode(X), tt.OutOfReachError),
]


@pytest.mark.parametrize(("call", "error"), [case[1:] for case in CODEC_CASES], ids=[c[0] for c in CODEC_CASES])
def test_the_numcodecs_codec_raises_the_class_of_each_kind(call: Callable[[], object], error: type[Exception]) -> None:
    with pytest.raises(error):
        call()


def zarr_array(path: Path, **config: Any) -> zarr.Array[Any]:
    codec = TidewellCodec(**config)
    return zarr.create_array(path, shape=X.shape, chunks=(1, 300), dtype="float64", serializer=codec, compressors=None)


def test_the_zarr_codec_raises_the_class_of_each_kind(tmp_path: Path) -> None:
    with pytest.raises(tt.SettingError):
        zarr_array(tmp_path / "bad", scale=3)
    with pytest.raises(tt.OutOfReachError, match="max_error=1e-12 is out of reach"):
        zarr_array(tmp_path / "reach", max_error=1e-12, engine="wavelet")[...] = X
    zarr_array(tmp_path / "a", max_error=0.02)[...] = X
    chunk = tmp_path / "a" / "c" / "1" / "0"
    stored = chunk.read_bytes()
    for data, error in ((flipped(stored, len(stored) // 2), tt.DamagedError), (stored[:-3], tt.TruncatedError)):
        chunk.write_bytes(data)
        with pytest.raises(error, match=r"^chunk file://.*/a/c/1/0: "):
            zarr.open_array(tmp_path / "a")[...]


def test_the_hdf5_filter_names_the_kind(tmp_path: Path) -> None:
    hdf5.register()
    with h5py.File(tmp_path / "bad.h5", "w") as f, pytest.raises(ValueError, match=r"\[invalid_setting\]"):
        f.create_dataset("x", data=np.zeros(100, "int64"), chunks=(10,), **hdf5.compression())
    data = recording((3000,), "float32")
    for name, edit, kind in (
        ("damaged.h5", lambda stored: flipped(stored, len(stored) // 2), "[damaged]"),
        ("cut.h5", lambda stored: stored[:-3], "[truncated]"),
    ):
        write(tmp_path / name, data, (1000,))
        with h5py.File(tmp_path / name, "r+") as f:
            dataset = f["x"].id
            dataset.write_direct_chunk((1000,), edit(dataset.read_direct_chunk((1000,))[1]))
        _, done = dumped_values(tmp_path / name, "--enable-error-stack")
        assert "tidewell filter: " in done.stderr and kind in done.stderr, done.stderr


OUT_OF_MEMORY = """
import resource
import numpy as np
import tidewell_tools as tt
from tidewell_tools.numcodecs_codec import Tidewell

x = np.ones(1 << 25)
tt.encode(x[:1000])  # everything loaded before the limit
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize"))
resource.setrlimit(resource.RLIMIT_AS, (size + (8 << 20), resource.RLIM_INFINITY))
for call in (lambda: tt.encode(x, chunk_samples=1 << 25), lambda: Tidewell().encode(x)):
    try:
        call()
    except tt.OutOfMemoryError as error:
        print(type(error).__name__, isinstance(error, MemoryError))
"""


def test_running_out_of_memory_is_its_own_class() -> None:
    done = subprocess.run(
        [sys.executable, "-c", OUT_OF_MEMORY], capture_output=True, text=True, timeout=120, check=False
    )
    assert done.stdout.split("\n")[:2] == ["OutOfMemoryError True"] * 2, done.stderr
