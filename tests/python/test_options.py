import gc
import math
import struct
import weakref

import numpy as np
import pytest

from tidewell import CompressionOptions, compress_signal

METHOD_MESSAGE = "Unknown method {}, expected 'cdf97' or 'cdf53' or 'db4' or 'sym4'"
CUTOFF_MESSAGE = "Unknown cutoff level {}, expected 'low' or 'medium' or 'high'"
CODER_MESSAGE = "Unknown coder {}, expected 'auto', 'deflate', 'arans'"
SCALE_MESSAGE = "Only scaled 6..12 is supported, but it was {}"
OUT_OF_RANGE = "out of range integral type conversion attempted"


def header(signal, **options) -> bytes:
    return compress_signal(signal, CompressionOptions(**options))[:52]


def stored_multiplier(signal, **options) -> float:
    return struct.unpack_from("<f", header(signal, **options), 36)[0]


def outcome(signal, **options) -> bytes | str:
    """The compressed bytes, or the codec's refusal: equal records must give equal outcomes."""
    try:
        return compress_signal(signal, CompressionOptions(**options))
    except ValueError as refusal:
        return str(refusal)


class WithFloat:
    def __float__(self):
        return 2.5


class WithIndex:
    def __index__(self):
        return 7


def test_class_shape():
    assert CompressionOptions.__name__ == "CompressionOptions"
    assert CompressionOptions.__qualname__ == "CompressionOptions"
    assert CompressionOptions.__module__ == "builtins"
    assert CompressionOptions.__bases__ == (object,)
    assert CompressionOptions.__text_signature__ == (
        '(method="cdf97", scale=11, cutoff="low", coder=None, quant_multiplier=None)'
    )
    assert not CompressionOptions.__doc__


def test_instances_are_plain_immutable_values():
    options = CompressionOptions()
    with pytest.raises(AttributeError):
        options.scale
    with pytest.raises(AttributeError):
        options.scale = 8
    with pytest.raises(AttributeError):
        options.__dict__
    with pytest.raises(TypeError):
        weakref.ref(options)
    assert not gc.is_tracked(options)
    assert CompressionOptions() != CompressionOptions()
    with pytest.raises(TypeError):
        CompressionOptions.extra = 1


def test_cannot_be_subclassed():
    with pytest.raises(TypeError):
        type("Derived", (CompressionOptions,), {})


@pytest.mark.parametrize(
    "options, offset, expected",
    [
        ({}, 0, b"TDWL\x01\x02f3cf97"),
        ({}, 13, b"\x0b\x02\x00"),
        ({"method": "cdf53"}, 8, b"cf53"),
        ({"method": "db4"}, 8, b"db04"),
        ({"method": "sym4"}, 8, b"sym4"),
        ({"scale": 6}, 13, b"\x06"),
        ({"scale": 12}, 13, b"\x0c"),
        ({"scale": np.int64(9)}, 13, b"\x09"),
        ({"scale": WithIndex()}, 13, b"\x07"),
        ({"coder": "deflate"}, 14, b"\x00"),
        ({"coder": "arans"}, 14, b"\x01"),
        ({"coder": "cmodel"}, 14, b"\x02"),
        ({"coder": "auto"}, 14, b"\x02"),
    ],
)
def test_options_reach_the_header(signal, options, offset, expected):
    assert header(signal, **options)[offset:offset + len(expected)] == expected


def test_auto_and_none_coder_are_the_same_record(signal):
    expected = compress_signal(signal)
    assert compress_signal(signal, CompressionOptions(coder="auto")) == expected
    assert compress_signal(signal, CompressionOptions(coder=None)) == expected
    assert compress_signal(signal, CompressionOptions("cdf97", 11, "low", None, None)) == expected


def test_cutoff_levels_differ(signal):
    outputs = {compress_signal(signal, CompressionOptions(cutoff=c)) for c in ("low", "medium", "high")}
    assert len(outputs) == 3


@pytest.mark.parametrize(
    "value, expected",
    [(2, 2.0), (2.0, 2.0), (np.float32(0.5), 0.5), (WithFloat(), 2.5),
     (WithIndex(), 7.0), (True, 1.0), (1 / 3, np.float32(1 / 3))],
)
def test_quant_multiplier_is_narrowed_to_float32(signal, value, expected):
    assert stored_multiplier(signal, quant_multiplier=value) == expected


@pytest.mark.parametrize("value, same_as", [(1e40, math.inf), (-1e40, -math.inf), (1e-50, 0.0), (-1e-50, -0.0)])
def test_quant_multiplier_beyond_float32_range(signal, value, same_as):
    assert outcome(signal, quant_multiplier=value) == outcome(signal, quant_multiplier=same_as)


@pytest.mark.parametrize("value", [0, -2.0, math.nan, math.inf])
def test_unusual_quant_multipliers_are_accepted(value):
    CompressionOptions(quant_multiplier=value)


def test_integer_and_float_multiplier_give_identical_bytes(signal):
    assert compress_signal(signal, CompressionOptions(quant_multiplier=2)) == compress_signal(
        signal, CompressionOptions(quant_multiplier=2.0)
    )


@pytest.mark.parametrize(
    "options, message",
    [
        ({"method": "CDF97"}, METHOD_MESSAGE.format('"CDF97"')),
        ({"method": "cdf97 "}, METHOD_MESSAGE.format('"cdf97 "')),
        ({"method": "haar"}, METHOD_MESSAGE.format('"haar"')),
        ({"method": ""}, METHOD_MESSAGE.format('""')),
        ({"method": "cdf\n97"}, METHOD_MESSAGE.format(r'"cdf\n97"')),
        ({"method": 'a"b\\c'}, METHOD_MESSAGE.format(r'"a\"b\\c"')),
        ({"method": "\0\t\r"}, METHOD_MESSAGE.format(r'"\0\t\r"')),
        ({"method": "e\u0301"}, METHOD_MESSAGE.format(r'"e\u{301}"')),
        ({"method": "\x7f\x1b"}, METHOD_MESSAGE.format(r'"\u{7f}\u{1b}"')),
        ({"method": "a\u00a0b\u200bc"}, METHOD_MESSAGE.format(r'"a\u{a0}b\u{200b}c"')),
        ({"method": "\uff9e"}, METHOD_MESSAGE.format(r'"\u{ff9e}"')),
        ({"method": "\U000e0100"}, METHOD_MESSAGE.format(r'"\u{e0100}"')),
        ({"method": "é日本😀"}, METHOD_MESSAGE.format('"é日本😀"')),
        ({"cutoff": "Low"}, CUTOFF_MESSAGE.format('"Low"')),
        ({"cutoff": "none"}, CUTOFF_MESSAGE.format('"none"')),
        ({"coder": "none"}, CODER_MESSAGE.format('"none"')),
        ({"coder": "zlib\t"}, CODER_MESSAGE.format(r'"zlib\t"')),
        ({"scale": 5}, SCALE_MESSAGE.format(5)),
        ({"scale": 13}, SCALE_MESSAGE.format(13)),
        ({"scale": 0}, SCALE_MESSAGE.format(0)),
        ({"scale": 255}, SCALE_MESSAGE.format(255)),
        ({"scale": True}, SCALE_MESSAGE.format(1)),
        # Validation runs method, cutoff, scale, coder, whatever the parameter order.
        ({"method": "x", "cutoff": "y"}, METHOD_MESSAGE.format('"x"')),
        ({"cutoff": "y", "scale": 20}, CUTOFF_MESSAGE.format('"y"')),
        ({"scale": 20, "coder": "x"}, SCALE_MESSAGE.format(20)),
        ({"coder": "x", "method": "y"}, METHOD_MESSAGE.format('"y"')),
    ],
)
def test_value_errors(options, message):
    with pytest.raises(ValueError) as info:
        CompressionOptions(**options)
    assert str(info.value) == message
    assert not getattr(info.value, "__notes__", None)


@pytest.mark.parametrize(
    "options, error, parameter, message",
    [
        ({"method": None}, TypeError, "method", "'None' is not an instance of 'str'"),
        ({"method": b"cdf97"}, TypeError, "method", "'bytes' object is not an instance of 'str'"),
        ({"cutoff": None}, TypeError, "cutoff", "'None' is not an instance of 'str'"),
        ({"cutoff": 1}, TypeError, "cutoff", "'int' object is not an instance of 'str'"),
        ({"coder": 0}, TypeError, "coder", "'int' object is not an instance of 'str'"),
        ({"scale": 256}, OverflowError, "scale", OUT_OF_RANGE),
        ({"scale": -1}, OverflowError, "scale", OUT_OF_RANGE),
        ({"scale": 2**80}, OverflowError, "scale", None),
        ({"scale": 8.0}, TypeError, "scale", None),
        ({"scale": "8"}, TypeError, "scale", None),
        ({"quant_multiplier": "2"}, TypeError, "quant_multiplier", None),
        ({"quant_multiplier": [2.0]}, TypeError, "quant_multiplier", None),
        ({"method": "\ud800"}, UnicodeEncodeError, "method", None),
        # Every conversion error comes before any validation error.
        ({"scale": "8", "method": "x"}, TypeError, "scale", None),
        ({"method": "x", "quant_multiplier": "2"}, TypeError, "quant_multiplier", None),
        ({"scale": "8", "method": 1}, TypeError, "method", "'int' object is not an instance of 'str'"),
    ],
)
def test_conversion_errors_carry_a_note(options, error, parameter, message):
    with pytest.raises(error) as info:
        CompressionOptions(**options)
    assert type(info.value) is error
    assert info.value.__notes__ == [f"while processing '{parameter}'"]
    if message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((1, 2, 3, 4, 5, 6), {}, "CompressionOptions.__new__() takes from 0 to 5 positional arguments but 6 were given"),
        (("cdf97",), {"method": "cdf97"}, "CompressionOptions.__new__() got multiple values for argument 'method'"),
        ((), {"level": 3}, "CompressionOptions.__new__() got an unexpected keyword argument 'level'"),
    ],
)
def test_binding_errors(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        CompressionOptions(*args, **kwargs)
    assert str(info.value) == message
    assert not getattr(info.value, "__notes__", None)


def test_all_arguments_by_position_and_keyword(signal):
    by_position = CompressionOptions("db4", 9, "high", "arans", 300.0)
    by_keyword = CompressionOptions(quant_multiplier=300.0, coder="arans", cutoff="high", scale=9, method="db4")
    assert compress_signal(signal, by_position) == compress_signal(signal, by_keyword)
