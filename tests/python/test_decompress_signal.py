import gc
import struct
import sys

import numpy as np
import pytest

from tidewell import CompressionOptions, compress_signal, decompress_signal


class BytesSubclass(bytes):
    pass


@pytest.fixture
def blob(signal) -> bytes:
    return compress_signal(signal)


def test_round_trip_approximates_the_input(signal, blob):
    restored = decompress_signal(blob)
    assert restored.shape == signal.shape
    assert np.max(np.abs(restored - signal)) < 0.05 * np.ptp(signal)


def test_result_array_layout(blob):
    restored = decompress_signal(blob)
    assert type(restored) is np.ndarray
    assert restored.dtype == np.dtype(np.float32) and restored.dtype.isnative
    assert restored.ndim == 1 and restored.strides == (4,)
    assert restored.flags.c_contiguous and restored.flags.writeable and restored.flags.aligned
    assert not restored.flags.owndata and restored.base is not None


def test_result_outlives_the_bytes_and_owns_its_buffer(signal):
    blob = compress_signal(signal)
    blob_copy = bytes(blob)
    restored = decompress_signal(blob)
    expected = restored.copy()
    del blob
    gc.collect()
    np.testing.assert_array_equal(restored, expected)
    view = restored[10:20]
    del restored
    gc.collect()
    np.testing.assert_array_equal(view, expected[10:20])
    assert sys.getrefcount(view.base) >= 2


def test_writing_to_the_result_changes_nothing_else(blob):
    before = bytes(blob)
    first = decompress_signal(blob)
    second = decompress_signal(blob)
    first[:] = 123.0
    assert blob == before
    assert not np.any(second == 123.0)


def test_bytes_subclass_is_accepted(blob):
    np.testing.assert_array_equal(decompress_signal(BytesSubclass(blob)), decompress_signal(blob))


@pytest.mark.parametrize(
    "wrap, type_name",
    [(bytearray, "bytearray"), (memoryview, "memoryview"), (lambda b: np.frombuffer(b, np.uint8), "ndarray"),
     (lambda b: b.decode("latin-1"), "str")],
)
def test_other_buffers_are_refused(blob, wrap, type_name):
    with pytest.raises(TypeError) as info:
        decompress_signal(wrap(blob))
    assert str(info.value) == f"'{type_name}' object is not an instance of 'bytes'"
    assert info.value.__notes__ == ["while processing 'data'"]


def test_none_is_refused():
    with pytest.raises(TypeError) as info:
        decompress_signal(None)
    assert str(info.value) == "'None' is not an instance of 'bytes'"
    assert info.value.__notes__ == ["while processing 'data'"]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda b: decompress_signal(), "decompress_signal() missing 1 required positional argument: 'data'"),
        (lambda b: decompress_signal(b, b), "decompress_signal() takes 1 positional arguments but 2 were given"),
        (lambda b: decompress_signal(b, x=1), "decompress_signal() got an unexpected keyword argument 'x'"),
        (lambda b: decompress_signal(b, data=b), "decompress_signal() got multiple values for argument 'data'"),
    ],
)
def test_binding_errors(blob, call, message):
    with pytest.raises(TypeError) as info:
        call(blob)
    assert str(info.value) == message
    assert not getattr(info.value, "__notes__", None)


def test_keyword_data_works(blob):
    np.testing.assert_array_equal(decompress_signal(data=blob), decompress_signal(blob))


def with_bytes(blob: bytes, offset: int, raw: bytes) -> bytes:
    return blob[:offset] + raw + blob[offset + len(raw):]


@pytest.mark.parametrize(
    "corrupt, message",
    [
        (lambda b: b[:51], "Header is invalid"),
        (lambda b: b"", "Header is invalid"),
        (lambda b: with_bytes(b, 0, b"\xff\xfe\x00\x00"), "Magic should be 'TDWL' but it was '????'"),
        (lambda b: bytes(52), "Magic should be 'TDWL' but it was '\0\0\0\0'"),
        (lambda b: with_bytes(b, 4, b"22"), "Invalid header version '22'"),
        (lambda b: with_bytes(b, 6, b"f4"), "Invalid compression method 'f4'"),
        (lambda b: with_bytes(b, 8, b"xx97"), "Invalid compression method 'xx97'"),
        (lambda b: with_bytes(b, 13, b"\x0d"), "Only scaled 6..12 is supported, but it was 13"),
        (lambda b: with_bytes(b, 14, b"\x03"), "Unknown entropy coder 3"),
        (lambda b: with_bytes(b, 20, struct.pack("<f", float("inf"))), "Header is invalid"),
        (
            lambda b: b[:-1],
            "Can't decompress data, reason: Minimum data size is {0}, but it was {1}",
        ),
    ],
)
def test_codec_errors_reach_python_unchanged(blob, corrupt, message):
    with pytest.raises(ValueError) as info:
        decompress_signal(corrupt(blob))
    assert str(info.value) == message.format(len(blob), len(blob) - 1)


@pytest.mark.parametrize("coder", ["deflate", "arans", "cmodel", "auto", None])
@pytest.mark.parametrize("method", ["cdf53", "cdf97", "db4", "sym4"])
def test_every_method_and_coder_round_trips(signal, method, coder):
    restored = decompress_signal(compress_signal(signal, CompressionOptions(method=method, coder=coder)))
    assert restored.shape == signal.shape
    assert np.max(np.abs(restored - signal)) < 0.05 * np.ptp(signal)
