"""Coding settings as plain, picklable values: codec options, target and chunk length."""

from __future__ import annotations

import operator
from dataclasses import dataclass

import tidewell

from . import _core
from .target import TARGET_CODES, Target

METHODS = ("cdf53", "cdf97", "db4", "sym4")
CUTOFFS = ("low", "medium", "high")
CODERS = {0: "deflate", 1: "arans", 2: "cmodel", 255: "auto"}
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
        if type(options) is not tidewell.CompressionOptions:
            raise TypeError(f"options must be a tidewell.CompressionOptions, not {type(options).__name__}")
        method, scale, cutoff, coder, multiplier = _core.options_fields(options)
        return cls(METHODS[method], scale, CUTOFFS[cutoff] if cutoff < 3 else "low", CODERS[coder], multiplier)

    def to_options(self) -> tidewell.CompressionOptions:
        coder = None if self.coder == "auto" else self.coder
        return tidewell.CompressionOptions(self.method, self.scale, self.cutoff, coder, self.quant_multiplier)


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
        """Checked settings: TypeError or ValueError for anything that cannot be coded."""
        if target is not None and not isinstance(target, Target):
            raise TypeError(f"target must be a Target, not {type(target).__name__}")
        chunk = operator.index(chunk_samples)
        if not 1 <= chunk <= MAX_CHUNK_SAMPLES:
            raise ValueError(f"chunk_samples must be 1 to {MAX_CHUNK_SAMPLES}, but it was {chunk}")
        codec = options if isinstance(options, CodecOptions) else CodecOptions.of(options)
        return cls(codec, target, chunk)

    def as_tuple(self) -> _core.SettingsTuple:
        o = self.options
        coder = next(code for code, name in CODERS.items() if name == o.coder)
        kind = 0 if self.target is None else TARGET_CODES[self.target.kind]
        value = 0.0 if self.target is None else self.target.value
        return (
            METHODS.index(o.method),
            o.scale,
            CUTOFFS.index(o.cutoff),
            coder,
            o.quant_multiplier,
            kind,
            value,
            self.chunk_samples,
        )
