"""Coding settings as plain, picklable values: codec options, target and chunk length."""

from __future__ import annotations

import operator
from dataclasses import dataclass

import tidewell

from . import _core
from .errors import SettingError
from .target import Target

# The choices of each option, from the C++ tables.
METHODS: tuple[str, ...] = tuple(_core.METHODS)
CUTOFFS: tuple[str, ...] = tuple(_core.CUTOFFS)
CODERS: tuple[str, ...] = tuple(_core.CODERS)
DEFAULT_CHUNK_SAMPLES: int = _core.DEFAULT_CHUNK_SAMPLES
MAX_CHUNK_SAMPLES: int = _core.MAX_CHUNK_SAMPLES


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

    def to_options(self) -> tidewell.CompressionOptions:
        """The module's options; SettingError with the module's message for a value it refuses."""
        coder = None if self.coder == "auto" else self.coder
        try:
            return tidewell.CompressionOptions(self.method, self.scale, self.cutoff, coder, self.quant_multiplier)
        except ValueError as error:
            raise SettingError(str(error)) from None


@dataclass(frozen=True)
class Settings:
    """Everything a worker needs to code blocks: build once with :meth:`create`, pass anywhere."""

    options: CodecOptions = CodecOptions()
    target: Target | None = None
    chunk_samples: int = DEFAULT_CHUNK_SAMPLES

    @classmethod
    def create(
        cls,
        options: tidewell.CompressionOptions | CodecOptions | None = None,
        target: Target | None = None,
        chunk_samples: int = DEFAULT_CHUNK_SAMPLES,
    ) -> Settings:
        """Checked settings: TypeError or SettingError for anything that cannot be coded."""
        if target is not None and not isinstance(target, Target):
            raise TypeError(f"target must be a Target, not {type(target).__name__}")
        chunk = operator.index(chunk_samples)
        if not 1 <= chunk <= MAX_CHUNK_SAMPLES:
            raise SettingError(f"chunk_samples must be 1 to {MAX_CHUNK_SAMPLES}, but it was {chunk}")
        codec = options if isinstance(options, CodecOptions) else CodecOptions.of(options)
        return cls(codec, target, chunk)

    def core(self) -> _core.Settings:
        """The settings as the C++ container takes them."""
        target = self.target
        return _core.Settings(
            self.options.to_options(),
            None if target is None else target.kind,
            0.0 if target is None else target.value,
            self.chunk_samples,
        )
