"""What the numcodecs and the Zarr codecs share: their JSON configuration, checked once when a codec
is built so that a bad one fails where the array is created, not at its first chunk, and the checks
on the chunks they code and decode."""

from __future__ import annotations

import math
from collections.abc import Iterator, Mapping
from contextlib import contextmanager
from dataclasses import dataclass
from typing import Any

import numpy as np

from .arrays import DTYPES, Signal, as_signal
from .container import decode, encode
from .errors import DamagedError, SettingError, TidewellError
from .settings import CodecOptions, FillValue, Settings, fill_number
from .target import TARGET_KINDS, Target, make_target

OPTION_KEYS = ("method", "scale", "cutoff", "coder", "quant_multiplier")
CONFIG_KEYS = (*OPTION_KEYS, "engine", *TARGET_KINDS, "fill_value")


def fill_of(value: object) -> FillValue | None:
    """A fill value as the codecs record it: NaN and the infinities are kept exactly as gaps
    whatever the fill value, so they need none."""
    fill = fill_number(value)
    return None if isinstance(fill, float) and not math.isfinite(fill) else fill


@dataclass(frozen=True)
class CodecConfig:
    """Codec options, engine, at most one quality target and a fill value, as a codec's JSON
    configuration holds them."""

    options: CodecOptions
    target: Target | None
    engine: str = "auto"
    fill_value: FillValue | None = None

    @classmethod
    def parse(cls, config: Mapping[str, Any]) -> CodecConfig:
        """Checked configuration: SettingError or TypeError naming what is wrong with it."""
        unknown = sorted(set(config) - set(CONFIG_KEYS))
        if unknown:
            raise SettingError(
                f"unknown tidewell codec setting {', '.join(map(repr, unknown))}; known: {', '.join(CONFIG_KEYS)}"
            )
        target = make_target(**{key: config[key] for key in TARGET_KINDS if key in config})
        options = CodecOptions(**{key: config[key] for key in OPTION_KEYS if key in config})
        settings = Settings.create(options, target, engine=config.get("engine", "auto"))
        return cls(options, target, settings.engine, fill_of(config.get("fill_value")))

    def to_json(self) -> dict[str, Any]:
        """The configuration as JSON values; :meth:`parse` of it gives an equal configuration."""
        o = self.options
        config: dict[str, Any] = {"method": o.method, "scale": o.scale, "cutoff": o.cutoff, "coder": o.coder}
        if o.quant_multiplier is not None:
            config["quant_multiplier"] = o.quant_multiplier
        config["engine"] = self.engine
        if self.target is not None:
            config[self.target.kind] = self.target.value
        if self.fill_value is not None:
            config["fill_value"] = self.fill_value
        return config

    def arguments(self) -> str:
        """The configuration as keyword arguments, for a codec's repr."""
        return ", ".join(f"{key}={value!r}" for key, value in self.to_json().items())

    def encode_chunk(self, chunk: Signal, fill_value: FillValue | None = None) -> bytes:
        return encode(
            chunk, target=self.target, options=self.options.to_options(), engine=self.engine, fill_value=fill_value
        )


def check_dtype(dtype: np.dtype[Any]) -> None:
    if dtype.newbyteorder("=") not in DTYPES.values():
        names = list(DTYPES)
        raise SettingError(f"the tidewell codec codes {', '.join(names[:-1])} or {names[-1]} arrays, not {dtype}")


def check_chunk_shape(shape: tuple[int, ...]) -> None:
    if not shape:
        raise SettingError("the tidewell codec needs at least one dimension, the last being time; this array is 0-d")


@contextmanager
def naming(where: str) -> Iterator[None]:
    """The codec's errors inside, prefixed with the chunk they concern, ``where``."""
    try:
        yield
    except TidewellError as error:
        raise type(error)(f"{where}: {error}") from None


def decode_chunk(data: Any, dtype: np.dtype[Any], shape: tuple[int, ...], where: str) -> Signal:
    """The chunk that ``data`` holds, which must have ``dtype`` and ``shape``: bytes that decode to
    anything else are some other chunk's, and would be read as wrong values."""
    with naming(where):
        array = decode(data)
    if array.dtype != dtype.newbyteorder("=") or array.shape != shape:
        raise DamagedError(
            f"{where}: holds {array.dtype} {array.shape}, but the array's chunk is {dtype.newbyteorder('=')} {shape}"
        )
    return array


def chunk_signal(chunk: object) -> Signal:
    """``chunk`` as the codec takes it: what it decodes to must have the same memory layout."""
    signal = as_signal(chunk)
    if signal is not chunk:  # a copy in native byte order
        raise SettingError(
            "the tidewell codec returns chunks in native byte order; convert the chunk, or give a Zarr v2 "
            "array a native-endian dtype"
        )
    if not signal.flags.c_contiguous:
        raise SettingError(
            "the tidewell codec returns chunks in C order, time the last axis; pass np.ascontiguousarray(chunk), "
            "or create a Zarr v2 array with order='C'"
        )
    return signal
