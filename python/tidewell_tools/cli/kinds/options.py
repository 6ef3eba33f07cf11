"""What the command line says about reading inputs and writing outputs that a file cannot say."""

from __future__ import annotations

from dataclasses import dataclass, replace


@dataclass(frozen=True)
class ReadOptions:
    raw_dtype: str | None = None  # f32 or f64: raw samples, whatever the name
    channels: int = 1  # interleaved channels of raw samples
    rate: float | None = None  # samples per second, recorded (overrides a sound file's)
    time_axis: int = -1  # of a .npy array
    suffix: str = ""  # of the input's name, which may say more (.f32)

    def named(self, suffix: str) -> ReadOptions:
        return replace(self, suffix=suffix)


@dataclass(frozen=True)
class WriteOptions:
    rate: float | None = None  # of a sound file, instead of the recorded one
    subtype: str | None = None  # of a sound file: PCM_16, PCM_24, FLOAT...
    suffix: str = ""  # of the output's name, which may say more (.flac, .f32)

    def named(self, suffix: str) -> WriteOptions:
        return replace(self, suffix=suffix)
