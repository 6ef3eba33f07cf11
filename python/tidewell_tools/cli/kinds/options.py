"""What the command line says about reading inputs and writing outputs that a file cannot say."""

from __future__ import annotations

from dataclasses import dataclass, replace
from pathlib import PurePath


def suffix_of(name: str) -> str:
    return PurePath(name).suffix.lower()


@dataclass(frozen=True)
class ReadOptions:
    raw_dtype: str | None = None  # f32 or f64: raw samples, whatever the name
    channels: int = 1  # interleaved channels of raw samples
    rate: float | None = None  # samples per second, recorded (overrides a sound file's)
    time_axis: int = -1  # of a .npy array
    name: str = ""  # of the input: its suffix may say more (.f32), and a WFDB record's files are beside it

    def named(self, name: str) -> ReadOptions:
        return replace(self, name=name)

    @property
    def suffix(self) -> str:
        return suffix_of(self.name)


@dataclass(frozen=True)
class WriteOptions:
    rate: float | None = None  # of a sound file, instead of the recorded one
    subtype: str | None = None  # of a sound file: PCM_16, PCM_24, FLOAT...
    name: str = ""  # of the output: its suffix may say more (.flac, .f32), and a WFDB record's files are beside it

    def named(self, name: str) -> WriteOptions:
        return replace(self, name=name)

    @property
    def suffix(self) -> str:
        return suffix_of(self.name)
