"""What the package hands back: integers in their own type, fill values exactly and left out of
every measure, signals of any scale coded alike, the engine each chunk took, and the same bytes on
any number of threads."""

import io
import math
import pickle
import re

import numpy as np
import pytest
import tidewell_tools as tt
from signals import recording

INTEGERS = ["int8", "uint8", "int16", "uint16", "int32", "uint32"]


def integers(dtype: str, shape: tuple[int, ...]) -> np.ndarray:
    """A recording spread over most of the type's range, with both extremes reached."""
    info = np.iinfo(dtype)
    x = recording(shape)
    x = (x - x.min()) / np.ptp(x)
    scaled = info.min + x * (float(info.max) - float(info.min))
    return np.clip(np.round(scaled), info.min, info.max).astype(dtype)


@pytest.mark.parametrize("dtype", INTEGERS)
def test_integers_come_back_in_their_type_and_meet_the_target_as_integers(dtype: str) -> None:
    x = integers(dtype, (2, 3000))
    span = float(x.max()) - float(x.min())
    bound = max(0.5, 5e-4 * span)  # below 1: exact
    blob = tt.encode(x, max_error=bound, chunk_samples=1000)
    y = tt.decode(blob, threads=2)
    assert y.dtype == x.dtype and y.shape == x.shape
    assert np.max(np.abs(y.astype(np.int64) - x.astype(np.int64))) <= bound
    assert tt.describe(blob).dtype == np.dtype(dtype)
    blocks = list(tt.ContainerReader(io.BytesIO(blob)))
    np.testing.assert_array_equal(np.concatenate(blocks, axis=-1), y)
    out = io.BytesIO()
    with tt.ContainerWriter(
        out, shape=x.shape, dtype=x.dtype, chunk_samples=1000, target=tt.Target.max_error(bound)
    ) as w:
        for start in range(0, 3000, 1000):
            w.write_block(x[:, start : start + 1000])
    assert out.getvalue() == blob


def edge_padded(fill: float) -> tuple[np.ndarray, np.ndarray]:
    """Rows of 700 real samples padded to 1024 with ``fill``, and the mask of real samples."""
    x = np.full((2, 1024), fill)
    x[:, :700] = recording((2, 700))
    real = np.zeros(x.shape, bool)
    real[:, :700] = True
    return x, real


@pytest.mark.parametrize(
    "target", [{"max_error": 1e-3}, {"rms_error": 1e-3}, {"snr_db": 50.0}, {"bits_per_sample": 3.0}]
)
def test_fill_values_are_restored_and_left_out_of_every_measure(target: dict[str, float]) -> None:
    x, real = edge_padded(-9999.0)
    blob = tt.encode(x, fill_value=-9999.0, chunk_samples=1024, **target)
    y = tt.decode(blob)
    np.testing.assert_array_equal(y[~real], x[~real])
    err = (y - x)[real].reshape(2, 700)
    given = x[real].reshape(2, 700)
    info = tt.describe(blob)
    assert info.fill_value == -9999.0
    assert [c.filled for c in info.chunks] == [324, 324]
    for row, e, chunk in zip(given, err, info.chunks, strict=True):
        if "max_error" in target:
            assert np.max(np.abs(e)) <= target["max_error"]
        if "rms_error" in target:
            assert np.sqrt(np.mean(e**2)) <= target["rms_error"]
        if "snr_db" in target:
            assert 10 * np.log10(np.sum((row - row.mean()) ** 2) / np.sum(e**2)) >= target["snr_db"]
        if "bits_per_sample" in target:
            # prefix, gap record of one run, engine; a wavelet chunk's mapping and bare header
            fixed = 8 + 5 + 1 + (10 + 52 if chunk.engine == "wavelet" else 0)
            assert (chunk.size - fixed) * 8 / 700 <= target["bits_per_sample"]


def test_fill_values_are_bit_equal_in_the_dtype() -> None:
    x = recording((600,))
    x[::7] = 0.0
    x[3::11] = -0.0
    blob = tt.encode(x, fill_value=0.0, max_error=1e-3)
    y = tt.decode(blob)
    zero = x.view(np.uint64) == 0
    np.testing.assert_array_equal(y.view(np.uint64)[zero], 0)
    assert tt.describe(blob).chunks[0].filled == zero.sum()
    assert np.max(np.abs(y - x)) <= 1e-3

    nan_fill = tt.describe(tt.encode(np.array([1.0, np.nan, 2.0], np.float32), fill_value=math.nan))
    assert math.isnan(nan_fill.fill_value or 0) and nan_fill.chunks[0].gaps == 1 and nan_fill.chunks[0].filled == 0
    counts = tt.decode(tt.encode(np.array([5, -1, -1, 7], np.int16), fill_value=np.int16(-1)))
    np.testing.assert_array_equal(counts, [5, -1, -1, 7])


@pytest.mark.parametrize(
    ("dtype", "fill", "error", "message"),
    [
        ("int8", 300, tt.SettingError, "fill_value 300 is outside -128 to 127, the range of int8"),
        ("uint16", -1, tt.SettingError, "fill_value -1 is outside 0 to 65535, the range of uint16"),
        ("int16", 0.5, tt.SettingError, "fill_value 0.5 is not a whole number, as the fill of an array of int16"),
        ("int32", math.nan, tt.SettingError, "is not a whole number"),
        ("float32", 1e39, tt.SettingError, r"fill_value 1e\+39 is beyond the range of float32"),
        ("float64", "x", TypeError, "fill_value must be a number, not str"),
        ("float64", True, TypeError, "fill_value must be a number, not bool"),
    ],
)
def test_fill_values_the_dtype_cannot_hold(dtype: str, fill: object, error: type[Exception], message: str) -> None:
    with pytest.raises(error, match=message):
        tt.encode(np.zeros(10, dtype), fill_value=fill)  # type: ignore[arg-type]


def test_settings_carry_fill_and_engine() -> None:
    settings = tt.Settings.create(chunk_samples=300, fill_value=np.float32(0.1), engine="wavelet")
    assert pickle.loads(pickle.dumps(settings)) == settings
    assert settings.fill_value == float(np.float32(0.1))
    x = recording((2, 600), "float32")
    x[:, 500:] = np.float32(0.1)
    frames = [tt.encode_block(x[:, b * 300 : (b + 1) * 300], b, 600, settings) for b in range(2)]
    blob = tt.header_bytes(x.shape, x.dtype, settings) + b"".join(frames)
    assert blob == tt.encode(x, chunk_samples=300, fill_value=np.float32(0.1), engine="wavelet")
    info = tt.describe(blob)
    assert (info.engine, info.version, [c.engine for c in info.chunks]) == ("wavelet", 4, ["wavelet"] * 4)
    assert [c.filled for c in info.chunks] == [0, 0, 100, 100]
    assert tt.ContainerReader(io.BytesIO(blob)).fill_value == info.fill_value
    assert tt.ENGINES == ("auto", "wavelet", "predictive")
    with pytest.raises(tt.SettingError, match="unknown engine 'lossless'; expected one of auto, wavelet, predictive"):
        tt.encode(x, engine="lossless")


@pytest.mark.parametrize("factor", [2.0**-20, 1e-6, 1e-30, 1e30, 1e300])
def test_no_absolute_scale(factor: float) -> None:
    """Microvolts in volts, tesla, strain, or values beyond float32: coded as well, relative to the
    range, as the same signal near 1."""
    x = recording((8192,))
    base = tt.encode(x, max_error=0.01, chunk_samples=4096)
    base_error = np.max(np.abs(tt.decode(base) - x))
    scaled = tt.encode(x * factor, max_error=0.01 * factor, chunk_samples=4096)
    error = np.max(np.abs(tt.decode(scaled) - x * factor)) / factor
    assert error == pytest.approx(base_error, rel=0.1)
    assert len(scaled) == pytest.approx(len(base), rel=0.02)
    plain = tt.decode(tt.encode((x * factor).astype(np.float32) if factor < 1e38 else x * factor))
    assert np.max(np.abs(plain / factor - x)) < 0.01


def test_variation_on_top_of_a_magnitude_is_kept() -> None:
    x = 1000 + 1e-7 * np.sin(np.arange(5000) / 40)
    y = tt.decode(tt.encode(x, max_error=1e-10))
    assert np.max(np.abs(y - x)) <= 1e-10


@pytest.mark.parametrize("threads", [2, 3, 0, None])
def test_the_same_bytes_and_arrays_whatever_the_threads(threads: int | None) -> None:
    x = recording((3, 5000))
    x[1, 100:200] = np.nan
    one = tt.encode(x, snr_db=40.0, chunk_samples=1000)
    assert tt.encode(x, snr_db=40.0, chunk_samples=1000, threads=threads) == one
    np.testing.assert_array_equal(tt.decode(one, threads=threads), tt.decode(one))
    damaged = bytearray(one)
    damaged[len(one) // 2] ^= 1
    with pytest.raises(tt.DamagedError) as on_one:
        tt.decode(damaged)
    with pytest.raises(tt.DamagedError, match=f"^{re.escape(str(on_one.value))}$"):
        tt.decode(damaged, threads=threads)
    with pytest.raises(tt.OutOfReachError, match=r"^chunk 0 \(row 0, block 0\)"):
        tt.encode(x, max_error=1e-12, chunk_samples=1000, threads=threads, engine="wavelet")
