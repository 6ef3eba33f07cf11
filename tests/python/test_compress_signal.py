import numpy as np
import pytest

from tidewell import CompressionOptions, compress_signal, decompress_signal

NOT_A_SIGNAL = "expected a 1-D float32 or float64 NumPy array"
NOT_CONTIGUOUS = "The given array is not contiguous or is misaligned."
EMPTY = "Unsupported compression configuration 'Can't compress empty data'"


def misaligned_float32(count: int) -> np.ndarray:
    raw = np.zeros(count * 4 + 1, dtype=np.uint8)
    return raw[1:].view(np.float32)


class ArraySubclass(np.ndarray):
    pass


@pytest.mark.parametrize(
    "make",
    [
        lambda s: s,
        lambda s: s.astype(np.float64),
        lambda s: np.frombuffer(s.tobytes(), dtype=np.float32),  # read-only, views bytes
        lambda s: s.view(ArraySubclass),
        lambda s: s[::7][:1],  # a strided one-element view counts as contiguous
        lambda s: np.asfortranarray(s),
    ],
    ids=["float32", "float64", "read-only", "subclass", "one-element-view", "fortran"],
)
def test_accepted_inputs(signal, make):
    data = make(signal)
    blob = compress_signal(data)
    assert type(blob) is bytes and blob[:4] == b"TDWL"
    assert decompress_signal(blob).shape == data.shape


@pytest.mark.parametrize(
    "data",
    [
        np.zeros((1, 8), np.float32),
        np.zeros((2, 8), np.float64),
        np.array(1.0, np.float32),
        np.float32(1.0),
        [1.0, 2.0],
        (1.0, 2.0),
        b"\0" * 16,
        np.arange(8),
        np.zeros(8, np.float16),
        np.zeros(8, np.complex64),
        np.zeros(8, ">f4" if np.little_endian else "<f4"),
        np.zeros(8, ">f8" if np.little_endian else "<f8"),
        None,
    ],
    ids=lambda d: type(d).__name__ + str(getattr(d, "dtype", "")) + str(getattr(d, "shape", "")),
)
def test_refused_inputs(data):
    with pytest.raises(ValueError) as info:
        compress_signal(data)
    assert str(info.value) == NOT_A_SIGNAL
    assert not getattr(info.value, "__notes__", None)


@pytest.mark.parametrize(
    "make",
    [lambda s: s[::2], lambda s: s[::-1], lambda s: s.astype(np.float64)[::3], lambda s: misaligned_float32(8)],
    ids=["strided", "reversed", "strided-float64", "misaligned"],
)
def test_views_not_readable_in_place(signal, make):
    with pytest.raises(TypeError) as info:
        compress_signal(make(signal))
    assert str(info.value) == NOT_CONTIGUOUS


@pytest.mark.parametrize(
    "empty",
    [np.zeros(0, np.float32), np.zeros(0, np.float64), np.zeros(10, np.float32)[::2][:0], misaligned_float32(0)],
)
def test_empty_input_reaches_the_codec(empty):
    with pytest.raises(ValueError) as info:
        compress_signal(empty)
    assert str(info.value) == EMPTY


def test_absent_none_and_default_options_give_identical_bytes(signal):
    expected = compress_signal(signal)
    assert compress_signal(signal, None) == expected
    assert compress_signal(signal, options=CompressionOptions()) == expected
    assert compress_signal(data=signal, options=None) == expected
    assert compress_signal(options=CompressionOptions(), data=signal) == expected


def test_float64_narrowing_matches_float32(signal):
    assert compress_signal(signal.astype(np.float64)) == compress_signal(signal)


def test_float64_beyond_float32_range_becomes_infinity(signal):
    wide = signal.astype(np.float64)
    wide[100] = 1e300
    wide[200] = -1e300
    narrow = signal.copy()
    narrow[100] = np.inf
    narrow[200] = -np.inf
    assert compress_signal(wide) == compress_signal(narrow)


def test_input_array_is_left_unchanged(signal):
    before = signal.copy()
    compress_signal(signal)
    np.testing.assert_array_equal(signal, before)


def test_options_are_checked_before_data():
    with pytest.raises(TypeError) as info:
        compress_signal("not an array", {})
    assert str(info.value) == "'dict' object is not an instance of 'CompressionOptions'"
    assert info.value.__notes__ == ["while processing 'options'"]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda s: compress_signal(), "compress_signal() missing 1 required positional argument: 'data'"),
        (
            lambda s: compress_signal(s, None, 3),
            "compress_signal() takes from 1 to 2 positional arguments but 3 were given",
        ),
        (lambda s: compress_signal(s, level=3), "compress_signal() got an unexpected keyword argument 'level'"),
        (lambda s: compress_signal(s, data=s), "compress_signal() got multiple values for argument 'data'"),
        (lambda s: compress_signal(options=None), "compress_signal() missing 1 required positional argument: 'data'"),
        (lambda s: compress_signal(s, [1]), "'list' object is not an instance of 'CompressionOptions'"),
        (lambda s: compress_signal(s, CompressionOptions), "'type' object is not an instance of 'CompressionOptions'"),
    ],
)
def test_binding_errors(signal, call, message):
    with pytest.raises(TypeError) as info:
        call(signal)
    assert str(info.value) == message
    expected_notes = ["while processing 'options'"] if "CompressionOptions'" in message else None
    assert getattr(info.value, "__notes__", None) == expected_notes
