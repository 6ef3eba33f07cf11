"""Quality targets: what error or size each chunk must meet."""

from __future__ import annotations

import math
from dataclasses import dataclass

from . import _core
from .errors import SettingError

# A target kind's name, as the C++ table of targets has it.
TargetKind = str

# The kinds, in the order of their codes; each is also a keyword of encode and the codecs.
TARGET_KINDS: tuple[TargetKind, ...] = tuple(_core.TARGETS)
TARGET_DESCRIPTIONS: dict[TargetKind, str] = dict(_core.TARGET_DESCRIPTIONS)


@dataclass(frozen=True)
class Target:
    """One quality target, met on every chunk of a container.

    - ``max_error``: the largest absolute error, in the signal's units; 0 is lossless, every
      sample back bit for bit (for integers, a bound below 1 is lossless too);
    - ``rms_error``: the root-mean-square error, in the signal's units;
    - ``snr_db``: 10*log10(sum((x - mean)**2) / sum(err**2)) per chunk; a chunk without variation is coded flat;
    - ``bits_per_sample``: the entropy-coded payload of each chunk, in bits per sample outside its
      gaps (a chunk's gap record is not counted, nor a wavelet chunk's fixed 71 bytes of headers; a
      predictive chunk has no fixed part and counts whole; every chunk may use at least 16 payload
      bytes, so that a short last chunk can meet a low rate).

    Every measure leaves out the gaps (non-finite samples and those equal to the fill value), and
    is taken on what ``decode`` returns (integers rounded), against the input as given (float64
    against float64). Build one with ``Target.max_error(0.01)`` and the like, or
    with :func:`make_target`; the value must be positive and finite, or 0 for ``max_error``
    (SettingError otherwise).
    """

    kind: TargetKind
    value: float

    def __post_init__(self) -> None:
        if self.kind not in TARGET_KINDS:
            raise SettingError(f"unknown target {self.kind!r}; expected one of {', '.join(TARGET_KINDS)}")
        if isinstance(self.value, bool) or not isinstance(self.value, (int, float)):
            raise TypeError(f"{self.kind} must be a number, not {type(self.value).__name__}")
        lossless = self.kind == "max_error" and self.value == 0
        if not (lossless or (math.isfinite(self.value) and self.value > 0)):
            allowed = "0 (lossless) or positive and finite" if self.kind == "max_error" else "positive and finite"
            raise SettingError(f"{self.kind} must be {allowed}, but it was {self.value!r}")
        object.__setattr__(self, "value", float(self.value))

    @classmethod
    def max_error(cls, value: float) -> Target:
        return cls("max_error", value)

    @classmethod
    def rms_error(cls, value: float) -> Target:
        return cls("rms_error", value)

    @classmethod
    def snr_db(cls, value: float) -> Target:
        return cls("snr_db", value)

    @classmethod
    def bits_per_sample(cls, value: float) -> Target:
        return cls("bits_per_sample", value)


def make_target(**quality: float | None) -> Target | None:
    """The one target given by keyword (``max_error=0.01``, one per kind in :data:`TARGET_KINDS`),
    or None when every value is None; SettingError for more than one or a value that is not
    positive and finite (``max_error=0``, lossless, excepted), TypeError for a keyword that names
    no target. Configurations call this to refuse bad settings before any data arrives."""
    unknown = [name for name in quality if name not in TARGET_KINDS]
    if unknown:
        raise TypeError(f"unknown quality target {unknown[0]!r}; expected one of {', '.join(TARGET_KINDS)}")
    given = [(kind, value) for kind, value in quality.items() if value is not None]
    if len(given) > 1:
        names = " and ".join(kind for kind, _ in given)
        raise SettingError(f"give at most one quality target, not {names}")
    return Target(*given[0]) if given else None


def one_target(target: Target | None, quality: dict[str, float | None]) -> Target | None:
    """The target given either as ``target`` or by keyword, never both."""
    given = make_target(**quality)
    if given is not None and target is not None:
        raise SettingError("give at most one quality target, not target and " + given.kind)
    return given or target
