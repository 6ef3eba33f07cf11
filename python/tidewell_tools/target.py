"""Quality targets: what error or size each chunk must meet."""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Literal

TargetKind = Literal["max_error", "rms_error", "snr_db", "bits_per_sample"]

# The codes the container stores; the order is part of the format.
TARGET_CODES: dict[TargetKind, int] = {"max_error": 1, "rms_error": 2, "snr_db": 3, "bits_per_sample": 4}


@dataclass(frozen=True)
class Target:
    """One quality target, met on every chunk of a container.

    - ``max_error``: the largest absolute error, in the signal's units;
    - ``rms_error``: the root-mean-square error, in the signal's units;
    - ``snr_db``: 10*log10(sum((x - mean)**2) / sum(err**2)) per chunk; a chunk without variation is coded flat;
    - ``bits_per_sample``: the entropy-coded payload of each chunk, in bits per sample (a chunk's
      fixed 60 bytes of headers and its gap record are not counted, and every chunk may use at
      least 16 payload bytes, so that a short last chunk can meet a low rate).

    Errors are measured outside the non-finite gaps, on what ``decode`` returns, against the input
    as given (float64 against float64). Build one with ``Target.max_error(0.01)`` and the like, or
    with :func:`make_target`; the value must be positive and finite.
    """

    kind: TargetKind
    value: float

    def __post_init__(self) -> None:
        if self.kind not in TARGET_CODES:
            raise ValueError(f"unknown target {self.kind!r}; expected one of {', '.join(TARGET_CODES)}")
        if isinstance(self.value, bool) or not isinstance(self.value, (int, float)):
            raise TypeError(f"{self.kind} must be a number, not {type(self.value).__name__}")
        if not (math.isfinite(self.value) and self.value > 0):
            raise ValueError(f"{self.kind} must be positive and finite, but it was {self.value!r}")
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


def make_target(
    *,
    max_error: float | None = None,
    rms_error: float | None = None,
    snr_db: float | None = None,
    bits_per_sample: float | None = None,
) -> Target | None:
    """The one target given, or None; ValueError for more than one or a value that is not positive
    and finite. Configurations call this to refuse bad settings before any data arrives."""
    candidates: tuple[tuple[TargetKind, float | None], ...] = (
        ("max_error", max_error),
        ("rms_error", rms_error),
        ("snr_db", snr_db),
        ("bits_per_sample", bits_per_sample),
    )
    given = [(kind, value) for kind, value in candidates if value is not None]
    if len(given) > 1:
        names = " and ".join(kind for kind, _ in given)
        raise ValueError(f"give at most one quality target, not {names}")
    return Target(*given[0]) if given else None
