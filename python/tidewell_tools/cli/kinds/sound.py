"""Sound files (WAV, FLAC and whatever else libsndfile reads) through soundfile, an optional extra.

Samples are read as floats in full-scale units, -1 to 1, the way libsndfile scales integer PCM,
and integer PCM is written back rounded and clipped to its own bit depth."""

from __future__ import annotations

from collections.abc import Iterator
from typing import Any, BinaryIO

import numpy as np

from ...arrays import Signal
from ..errors import FileError, need
from ..recording import Layout, channels_first, frames_of, rounded

MAGIC = (b"RIFF", b"RIFX", b"RF64", b"fLaC", b"FORM", b"OggS")
PCM_BITS = {"PCM_S8": 8, "PCM_U8": 8, "PCM_16": 16, "PCM_24": 24, "PCM_32": 32}
BYTES_PER_SAMPLE = {"PCM_S8": 1, "PCM_U8": 1, "PCM_16": 2, "PCM_24": 3, "PCM_32": 4, "FLOAT": 4, "DOUBLE": 8}
WAV_FORMATS = ("WAV", "WAVEX", "RF64")
_WAV_LIMIT = 0xFFFF_F000  # data bytes a plain RIFF file can hold, less room for its header


def _soundfile() -> Any:
    return need("soundfile", "soundfile", "audio", "reading and writing sound files")


class SoundSource:
    def __init__(self, file: BinaryIO, rate: float | None) -> None:
        soundfile = _soundfile()
        self._sound = soundfile.SoundFile(file)
        frames, channels = self._sound.frames, self._sound.channels
        subtype = self._sound.subtype
        self._dtype = np.dtype(np.float64 if subtype in ("PCM_32", "DOUBLE") else np.float32)
        source = {"kind": "sound", "format": self._sound.format, "subtype": subtype, "time_axis": 0}
        shape = (frames,) if channels == 1 else (channels, frames)
        self.layout = Layout(shape, self._dtype, source, rate if rate is not None else float(self._sound.samplerate))

    def blocks(self, length: int) -> Iterator[Signal]:
        self._sound.seek(0)
        for start in range(0, self.layout.shape[-1], length):
            want = min(length, self.layout.shape[-1] - start)
            frames = self._sound.read(want, dtype=self._dtype.name, always_2d=True)
            if len(frames) != want:
                raise FileError(f"cut short: {start + len(frames)} of {self.layout.shape[-1]} frames")
            yield channels_first(frames, self._dtype)


class SoundSink:
    """Writes a sound file of ``format`` ("WAV", "FLAC", ...); the sample type is ``subtype`` if
    given, else the input's where the format holds it, else a float type."""

    def __init__(self, file: BinaryIO, layout: Layout, format: str, subtype: str | None) -> None:
        soundfile = _soundfile()
        if len(layout.shape) > 2:
            raise FileError(f"a sound file holds channels x time, not an array of shape {layout.shape}")
        if layout.rate is None:
            raise FileError("no sample rate recorded: give --rate to write a sound file")
        chosen = subtype or layout.source.get("subtype")
        if not isinstance(chosen, str) or not soundfile.check_format(format, chosen):
            if subtype is not None:
                raise FileError(f"{format} files cannot hold {subtype} samples")
            chosen = "DOUBLE" if layout.dtype == np.float64 else "FLOAT"
            if not soundfile.check_format(format, chosen):
                raise FileError(f"{format} files cannot hold float samples: choose one with --subtype")
        channels = 1 if len(layout.shape) == 1 else layout.shape[0]
        data_bytes = layout.samples * BYTES_PER_SAMPLE.get(chosen, 4)
        if format in WAV_FORMATS and data_bytes > _WAV_LIMIT:
            format = "RF64"
        self._bits = PCM_BITS.get(chosen)
        self._sound = soundfile.SoundFile(
            file, "w", samplerate=round(layout.rate), channels=channels, subtype=chosen, format=format
        )

    def write(self, block: Signal) -> None:
        frames = frames_of(block)
        if self._bits is None:
            self._sound.write(frames)
        else:
            # left-justified 32-bit integers: libsndfile keeps their top bits for any PCM depth
            limit = float(1 << (self._bits - 1))
            whole = rounded(frames, -limit, limit - 1, limit).astype(np.int32)
            self._sound.write(whole << (32 - self._bits))

    def close(self) -> None:
        self._sound.close()
