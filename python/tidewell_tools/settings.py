"""Coding settings as plain, picklable values: codec options, target, chunk length, fill value
and engine."""

from __future__ import annotations

import functools
import operator
from dataclasses import dataclass
from typing import Any

import numpy as np
import tidewell

from . import _core
from .errors import SettingError
from .target import Target

# The choices of each option, from the C++ tables.
METHODS: tuple[str, ...] = tuple(_core.METHODS)
CUTOFFS: tuple[str, ...] = tuple(_core.CUTOFFS)
CODERS: tuple[str, ...] = tuple(_core.CODERS)
ENGINES: tuple[str, ...] = tuple(_core.ENGINES)
DEFAULT_CHUNK_SAMPLES: int = _core.DEFAULT_CHUNK_SAMPLES
MAX_CHUNK_SAMPLES: int = _core.MAX_CHUNK_SAMPLES

# A fill value as stored, and as callers may give it (NumPy scalars too).
FillValue = int | float
FillArgument = int | float | np.integer[Any] | np.floating[Any]


@dataclass(frozen=True)
class CodecOptions:
    """The fields of a ``tidewell.CompressionOptions``, readable and picklable."""

    method: str = "cdf97"
    scale: int = 11
    cutoff: str = "low"
    coder: str = "auto"
    quant_multiplier: float | None = None

    def __post_init__(self) -> None:
        self.to_options()  # the module's own checks and messages

    @classmethod
    def of(cls, options: tidewell.CompressionOptions | None) -> CodecOptions:
        """The fields of ``options``; the defaults for None."""
        if options is None:
            return cls()
        fields = _core.Settings(options)
        return cls(fields.method, fields.scale, fields.cutoff, fields.coder, fields.quant_multiplier)

    def wavelet_choices(self) -> str:
        """The options that only the wavelet engine reads, where they differ from the defaults
        ("method db4, coder deflate"); with a target they make ``auto`` choose that engine."""
        usual = CodecOptions()
        return ", ".join(
            f"{name} {getattr(self, name)}"
            for name in ("method", "scale", "cutoff", "coder")
            if getattr(self, name) != getattr(usual, name)
        )

    def to_options(self) -> tidewell.CompressionOptions:
        """The module's options; SettingError with the module's message for a value it refuses."""
        coder = None if self.coder == "auto" else self.coder
        try:
            return tidewell.CompressionOptions(self.method, self.scale, self.cutoff, coder, self.quant_multiplier)
        except ValueError as error:
            raise SettingError(str(error)) from None


def fill_number(value: object) -> FillValue | None:
    """A fill value as a plain int or float (NumPy scalars too), None for none; TypeError otherwise."""
    if value is None:
        return None
    if isinstance(value, (int, np.integer)) and not isinstance(value, (bool, np.bool_)):
        return int(value)
    if isinstance(value, (float, np.floating)):
        return float(value)
    raise TypeError(f"fill_value must be a number, not {type(value).__name__}")


def engine_name(engine: object) -> str:
    """``engine`` checked against :data:`ENGINES`."""
    if not isinstance(engine, str):
        raise TypeError(f"engine must be a str, not {type(engine).__name__}")
    if engine not in ENGINES:
        raise SettingError(f"unknown engine {engine!r}; expected one of {', '.join(ENGINES)}")
    return engine


@dataclass(frozen=True)
class Settings:
    """Everything a worker needs to code blocks: build once with :meth:`create`, pass anywhere.

    ``fill_value`` is a value of the array's element type (or None): samples bit-equal to it are
    recorded like NaN gaps, left out of every measure and restored exactly. ``engine`` picks the
    engine that codes each chunk, one of :data:`ENGINES` ("auto" chooses per chunk).
    """

    options: CodecOptions = CodecOptions()
    target: Target | None = None
    chunk_samples: int = DEFAULT_CHUNK_SAMPLES
    fill_value: FillValue | None = None
    engine: str = "auto"

    @classmethod
    def create(
        cls,
        options: tidewell.CompressionOptions | CodecOptions | None = None,
        target: Target | None = None,
        chunk_samples: int = DEFAULT_CHUNK_SAMPLES,
        *,
        fill_value: FillArgument | None = None,
        engine: str = "auto",
    ) -> Settings:
        """Checked settings: TypeError or SettingError for anything that cannot be coded. Whether
        the fill value fits the element type is checked when the array's is known."""
        if target is not None and not isinstance(target, Target):
            raise TypeError(f"target must be a Target, not {type(target).__name__}")
        chunk = operator.index(chunk_samples)
        if not 1 <= chunk <= MAX_CHUNK_SAMPLES:
            raise SettingError(f"chunk_samples must be 1 to {MAX_CHUNK_SAMPLES}, but it was {chunk}")
        codec = options if isinstance(options, CodecOptions) else CodecOptions.of(options)
        engine = engine_name(engine)
        chosen = codec.wavelet_choices()
        if engine == "predictive" and chosen:  # as the container's writer says it, before any header is written
            raise SettingError(
                f"{chosen} set how the wavelet engine codes; the predictive engine, asked for, has no such options"
            )
        return cls(codec, target, chunk, fill_number(fill_value), engine)

    def core(self) -> _core.Settings:
        """The settings as the C++ container takes them, made once for equal settings: a writer
        asks for them with every block."""
        return _core_settings(self)


@functools.lru_cache(maxsize=64)
def _core_settings(settings: Settings) -> _core.Settings:
    target = settings.target
    return _core.Settings(
        settings.options.to_options(),
        None if target is None else target.kind,
        0.0 if target is None else target.value,
        settings.chunk_samples,
        fill_value=settings.fill_value,
        engine=settings.engine,
    )
