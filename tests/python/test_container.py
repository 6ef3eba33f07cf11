"""tidewell_tools: round trips with gaps, quality targets, the bare-buffer path and hostile bytes."""

import io
import pickle
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path
from typing import Any

import numpy as np
import pytest
import tidewell
import tidewell_tools as tt
from signals import recording

GAPS = {
    "none": lambda x: None,
    "single NaN": lambda x: x.__setitem__((..., 7), np.nan),
    "long gap": lambda x: x.__setitem__((..., slice(20, -20)), np.nan),
    "infinities": lambda x: x.__setitem__((..., slice(3, 6)), [np.inf, -np.inf, np.nan]),
    "leading and trailing": lambda x: (x.__setitem__((..., 0), np.nan), x.__setitem__((..., -1), -np.inf)),
    "all non-finite": lambda x: x.__setitem__(..., np.nan),
}
GOLDEN = Path(__file__).resolve().parents[1] / "golden_container"
TARGETS = [{}, {"max_error": 0.02}, {"rms_error": 0.005}, {"snr_db": 35.0}, {"bits_per_sample": 4.0}]


def check_errors(x: np.ndarray, y: np.ndarray, target: dict[str, float], chunk: int) -> None:
    """Every chunk of every row meets the target, measured where x is finite."""
    if x.size == 0:
        return
    rows, ys = x.reshape(-1, x.shape[-1]), y.reshape(-1, x.shape[-1]).astype(np.float64)
    for row, back in zip(rows, ys, strict=True):
        for start in range(0, x.shape[-1], chunk):
            given, got = row[start : start + chunk], back[start : start + chunk]
            finite = np.isfinite(given)
            if not finite.any():
                continue
            err = got[finite] - given[finite]
            if "max_error" in target:
                assert np.max(np.abs(err)) <= target["max_error"]
            if "rms_error" in target:
                assert np.sqrt(np.mean(err**2)) <= target["rms_error"]
            if "snr_db" in target and np.ptp(given[finite]) > 0:
                power = np.sum((given[finite] - given[finite].mean()) ** 2)
                assert 10 * np.log10(power / np.sum(err**2)) >= target["snr_db"]


# Gap patterns need room; the smallest and empty shapes go without.
SHAPES_AND_GAPS = [(shape, gaps) for shape in [(700,), (3, 500), (2, 2, 300)] for gaps in GAPS] + [
    (shape, "none") for shape in [(1,), (4, 0), (0, 9)]
]


@pytest.mark.parametrize("dtype", ["float32", "float64"])
@pytest.mark.parametrize(("shape", "gaps"), SHAPES_AND_GAPS)
@pytest.mark.parametrize("target", TARGETS, ids=lambda t: next(iter(t), "options"))
def test_round_trip(dtype: str, shape: tuple[int, ...], gaps: str, target: dict[str, float]) -> None:
    x = recording(shape, dtype)
    GAPS[gaps](x)
    given = x.copy()
    y = tt.decode(tt.encode(x, chunk_samples=256, **target))
    np.testing.assert_array_equal(x, given)  # the input is left alone
    assert y.dtype == x.dtype and y.shape == x.shape
    np.testing.assert_array_equal(np.isnan(y), np.isnan(x))
    np.testing.assert_array_equal(np.where(np.isinf(x), y, 0), np.where(np.isinf(x), x, 0))
    check_errors(x, y, target, 256)


@pytest.mark.parametrize("kind", ["smooth", "noisy", "spiky"])
@pytest.mark.parametrize(
    "target", [{"max_error": 0.05}, {"rms_error": 0.01}, {"snr_db": 30.0}, {"bits_per_sample": 2.5}]
)
def test_targets_met_on_every_chunk(kind: str, target: dict[str, float]) -> None:
    rng = np.random.default_rng(1)
    t = np.arange(40_000)
    x = {
        "smooth": np.sin(t / 200.0) * 3,
        "noisy": np.sin(t / 50.0) + rng.standard_normal(t.size),
        "spiky": np.where(t % 997 == 0, 20.0, 0.0) + 0.1 * rng.standard_normal(t.size).cumsum() / 30,
    }[kind]
    blob = tt.encode(x, chunk_samples=10_000, **target)
    check_errors(x, tt.decode(blob), target, 10_000)
    if "bits_per_sample" in target:
        for chunk in tt.describe(blob).chunks:
            # prefix, empty gap record, engine; a wavelet chunk's mapping and bare header
            fixed = 8 + 1 + 1 + (10 + 52 if chunk.engine == "wavelet" else 0)
            assert chunk.size - fixed <= max(16, target["bits_per_sample"] * chunk.samples / 8)


def test_unreachable_target_says_what_is_reachable() -> None:
    x = recording((2, 3000))
    with pytest.raises(
        ValueError,
        match=r"^chunk 0 \(row 0, block 0\): max_error=1e-09 is out of reach for this "
        r"chunk: the finest coding reaches [0-9.e-]+ \(16-bit coefficients",
    ):
        tt.encode(x, max_error=1e-9, engine="wavelet")
    with pytest.raises(ValueError, match=r"snr_db=300 is out of reach .* reaches [0-9.]+ dB"):
        tt.encode(x, snr_db=300, engine="wavelet")


@pytest.mark.parametrize(
    ("arguments", "error", "message"),
    [
        ({"max_error": 0.1, "snr_db": 20}, tt.SettingError, "at most one quality target, not max_error and snr_db"),
        (
            {"max_error": -0.5},
            tt.SettingError,
            r"max_error must be 0 \(lossless\) or positive and finite, but it was -0.5",
        ),
        ({"rms_error": 0.0}, tt.SettingError, "rms_error must be positive and finite, but it was 0.0"),
        ({"rms_error": float("nan")}, tt.SettingError, "rms_error must be positive and finite"),
        ({"bits_per_sample": "2"}, TypeError, "bits_per_sample must be a number, not str"),
        ({"chunk_samples": 0}, tt.SettingError, "chunk_samples must be 1 to 2147483647, but it was 0"),
        ({"options": "cdf97"}, TypeError, "options must be a tidewell.CompressionOptions, not str"),
        ({"metadata": [1]}, TypeError, "metadata must be a dict, not list"),
        ({"metadata": {"x": "y" * 70_000}}, tt.SettingError, "metadata of 70009 bytes exceeds 65536"),
    ],
)
def test_bad_arguments(arguments: dict[str, object], error: type[Exception], message: str) -> None:
    with pytest.raises(error, match=message):
        tt.encode(recording((50,)), **arguments)  # type: ignore[arg-type]


@pytest.mark.parametrize(
    ("array", "error", "message"),
    [
        ([1.0, 2.0], TypeError, "expected a numpy.ndarray of float32, float64, int8, .* or uint32, not list"),
        (np.arange(5), TypeError, "dtype int64 is not supported"),
        (np.array([1.0, None]), TypeError, "dtype object is not supported"),
        (np.ones(4, np.float16), TypeError, "dtype float16 is not supported"),
        (np.array(1.0), tt.SettingError, "a 0-d array has no time axis"),
    ],
)
def test_bad_arrays(array: object, error: type[Exception], message: str) -> None:
    with pytest.raises(error, match=message):
        tt.encode(array)  # type: ignore[arg-type]


def test_strided_byteswapped_and_options() -> None:
    x = recording((3, 900))
    options = tidewell.CompressionOptions("db4", 12, "medium", "deflate")
    y = tt.decode(tt.encode(x[::-1, ::2].astype(">f8"), options=options, chunk_samples=100))
    assert y.dtype == np.float64
    assert np.max(np.abs(y - x[::-1, ::2])) < 1e-2
    chunk = tt.describe(tt.encode(x, options=options)).chunks[0]
    coding = (chunk.method, chunk.scale, chunk.cutoff, chunk.coder, chunk.multiplier)
    assert coding == ("db4", 12, "medium", "deflate", 4096.0)


def test_bare_buffers_decode_too() -> None:
    x = recording((1000,), "float32")
    blob = tidewell.compress_signal(x)
    for data in (blob, bytearray(blob), memoryview(blob)):
        np.testing.assert_array_equal(tt.decode(data), tidewell.decompress_signal(blob))


def test_describe_and_verify() -> None:
    x = recording((2, 3, 1000))
    x[1, 2, 10:30] = np.nan
    blob = tt.encode(x, snr_db=40.0, chunk_samples=400, metadata={"rate_hz": 250, "units": "mV"})
    info = tt.describe(blob)
    assert (info.dtype, info.shape, info.chunk_samples, info.size) == (np.float64, (2, 3, 1000), 400, len(blob))
    assert info.metadata == {"rate_hz": 250, "units": "mV"}
    assert info.target == tt.Target.snr_db(40)
    assert [(c.row, c.block, c.samples) for c in info.chunks[:7]] == [(r, b, 400) for b in (0, 1) for r in range(6)][:7]
    assert info.chunks[5].gaps == 20 and info.chunks[5].gap_runs == 1
    assert info.header_size + sum(c.size for c in info.chunks) == len(blob)
    assert tt.verify(blob) is None


def sample_blob() -> bytes:
    x = recording((2, 600))
    x[0, 50] = np.nan
    return tt.encode(x, max_error=0.02, chunk_samples=250, metadata={"a": 1})


def test_single_byte_damage_inside_a_chunk_is_caught() -> None:
    blob = sample_blob()
    start = tt.describe(blob).header_size
    for at in range(start, len(blob), 7):
        damaged = bytearray(blob)
        damaged[at] ^= 0x20
        with pytest.raises(tt.DamagedError, match=r"^chunk \d+ \(row \d, block \d\): "):
            tt.decode(damaged)
        assert tt.verify(damaged) is not None


def test_every_prefix_is_truncated_and_flips_damaged() -> None:
    blob = sample_blob()
    for n in range(len(blob)):
        with pytest.raises(tt.TruncatedError):
            tt.decode(blob[:n] if not blob[:n].startswith(b"TDWL") else b"")
        with pytest.raises(tt.TruncatedError):
            list(tt.ContainerReader(io.BytesIO(blob[:n])))
    rng = np.random.default_rng(3)
    for _ in range(300):
        damaged = bytearray(blob)
        for at in rng.integers(0, len(blob), 3):
            damaged[at] ^= 1 << int(rng.integers(0, 8))
        with pytest.raises(tt.DamagedError):
            tt.decode(damaged)
    with pytest.raises(tt.DamagedError, match="1 unexpected bytes after the last chunk"):
        tt.decode(blob + b"\0")
    with pytest.raises(tt.DamagedError, match="unexpected bytes after the last chunk"):
        list(tt.ContainerReader(io.BytesIO(blob + b"\0")))


def code_block(job: tuple[np.ndarray, int, int, tt.Settings]) -> bytes:
    return tt.encode_block(*job)


def test_streaming_in_worker_processes_gives_the_same_bytes() -> None:
    x = recording((2, 2, 1100))
    x[0, 1, 500:700] = np.inf
    settings = tt.Settings.create(target=tt.Target.rms_error(0.005), chunk_samples=300)
    settings = pickle.loads(pickle.dumps(settings))
    out = io.BytesIO()
    with tt.ContainerWriter(out, shape=x.shape, dtype=x.dtype, chunk_samples=300, target=settings.target) as writer:
        jobs = [(x[..., b * 300 : (b + 1) * 300], b, x.shape[-1], writer.settings) for b in range(writer.blocks)]
        with ProcessPoolExecutor(2) as pool:
            for frames in pool.map(code_block, jobs):
                writer.write_frames(frames)
    assert out.getvalue() == tt.encode(x, rms_error=0.005, chunk_samples=300)
    blocks = list(tt.ContainerReader(io.BytesIO(out.getvalue())))
    assert [b.shape for b in blocks] == [(2, 2, 300)] * 3 + [(2, 2, 200)]
    np.testing.assert_array_equal(np.concatenate(blocks, axis=-1), tt.decode(out.getvalue()))


def test_writer_checks_blocks() -> None:
    out = io.BytesIO()
    writer = tt.ContainerWriter(out, shape=(2, 500), dtype="float32", chunk_samples=300)
    with pytest.raises(ValueError, match=r"block 0 must be float32 \(2, 300\), not float64 \(2, 300\)"):
        writer.write_block(np.zeros((2, 300)))
    writer.write_block(np.zeros((2, 300), np.float32))
    with pytest.raises(ValueError, match="1 of 2 blocks were written"):
        writer.close()


def test_target_values() -> None:
    assert tt.make_target() is None
    assert tt.make_target(bits_per_sample=3) == tt.Target("bits_per_sample", 3.0)
    with pytest.raises(ValueError, match="unknown target 'psnr'"):
        tt.Target("psnr", 3)  # type: ignore[arg-type]
    assert pickle.loads(pickle.dumps(tt.Target.max_error(0.5))) == tt.Target.max_error(0.5)


@pytest.mark.parametrize("path", sorted(GOLDEN.glob("v1_*.tdwc")), ids=lambda p: p.stem)
def test_version_1_containers_keep_reading(path: Path) -> None:
    blob = path.read_bytes()
    info = tt.describe(blob)
    expected = np.frombuffer(path.with_suffix(".decoded").read_bytes(), info.dtype).reshape(info.shape)
    assert (info.version, info.engine, info.fill_value) == (1, "wavelet", None)
    for y in (tt.decode(blob), tt.decode(blob, threads=2)):
        np.testing.assert_allclose(y, expected, rtol=0, atol=1e-5 * np.nanmax(np.abs(expected[np.isfinite(expected)])))
        np.testing.assert_array_equal(np.isnan(y), np.isnan(expected))
    blocks = list(tt.ContainerReader(io.BytesIO(blob), threads=2))
    np.testing.assert_array_equal(np.concatenate(blocks, axis=-1), tt.decode(blob))


def _through_encode(x: np.ndarray, options: tidewell.CompressionOptions, engine: str) -> tuple[list[bytes], np.ndarray]:
    blob = tt.encode(x, max_error=1e-2, options=options, chunk_samples=1000, engine=engine)
    return [blob], tt.decode(blob)


def _through_hdf5(x: np.ndarray, options: tidewell.CompressionOptions, engine: str) -> tuple[list[bytes], np.ndarray]:
    """Each chunk of an h5py dataset as the filter stored it, and the dataset as h5py reads it."""
    h5py = pytest.importorskip("h5py")
    from tidewell_tools import hdf5  # noqa: PLC0415

    hdf5.register()
    with h5py.File(io.BytesIO(), "w") as f:
        filter = hdf5.Tidewell(max_error=1e-2, options=options, engine=engine)
        f.create_dataset("v", data=x, chunks=(x.shape[0], 1000), compression=filter)
        d = f["v"].id
        chunks = [d.read_direct_chunk(d.get_chunk_info(i).chunk_offset)[1] for i in range(d.get_num_chunks())]
        return chunks, f["v"][...]


@pytest.mark.parametrize("through", [_through_encode, _through_hdf5])
def test_wavelet_options_choose_the_wavelet_engine(through: Any) -> None:
    # A noisy wave, which auto alone codes with the predictive engine in every chunk.
    x = np.sin(np.arange(6000) / 40.0).reshape(2, 3000) + np.random.default_rng(0).normal(0, 0.01, (2, 3000))
    plain, _ = through(x, tidewell.CompressionOptions(), "auto")
    assert {c.engine for blob in plain for c in tt.describe(blob).chunks} == {"predictive"}
    chosen = tidewell.CompressionOptions(method="db4", coder="deflate")
    coded, back = through(x, chosen, "auto")
    assert {(c.engine, c.method, c.coder) for blob in coded for c in tt.describe(blob).chunks} == {
        ("wavelet", "db4", "deflate")
    }
    assert np.max(np.abs(back - x)) <= 1e-2
    with pytest.raises((ValueError, OSError), match="method db4, coder deflate set how the wavelet engine"):
        through(x, chosen, "predictive")
