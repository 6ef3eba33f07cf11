"""Which kind of file a name or its first bytes say, and the reader or writer for it."""

from __future__ import annotations

from dataclasses import dataclass
from pathlib import PurePath
from typing import Any, BinaryIO

import numpy as np

from . import npy as npyfile, raw as rawfile, sound, text as textfile
from ..errors import FileError
from ..recording import Layout, Sink, Source

SOUND_SUFFIXES = {".wav": "WAV", ".wave": "WAV", ".flac": "FLAC"}
SUFFIXES = {**dict.fromkeys(SOUND_SUFFIXES, "sound"), ".npy": "npy", ".csv": "csv", ".txt": "csv"}
SUFFIXES |= dict.fromkeys(rawfile.SUFFIX_DTYPES, "raw")
KNOWN = ", ".join(SUFFIXES)


@dataclass(frozen=True)
class ReadOptions:
    """How to read inputs whose kind or layout the file does not say."""

    raw_dtype: str | None = None  # f32 or f64: raw samples, whatever the name
    channels: int = 1  # interleaved channels of raw samples
    rate: float | None = None  # samples per second, recorded (overrides a sound file's)
    time_axis: int = -1  # of a .npy array


def _suffix(name: str) -> str:
    return PurePath(name).suffix.lower()


def _sniff(head: bytes) -> str | None:
    if head.startswith(sound.MAGIC):
        return "sound"
    if head.startswith(npyfile.MAGIC):
        return "npy"
    if head and b"\0" not in head:
        return "csv"
    return None


def open_source(name: str, file: BinaryIO, options: ReadOptions) -> Source:
    """The reader for ``file`` (a seekable real file), chosen by the raw dtype given, the name's
    suffix, or else the first bytes."""
    raw_dtype = options.raw_dtype or rawfile.SUFFIX_DTYPES.get(_suffix(name))
    if raw_dtype is not None:
        return rawfile.RawSource(file, raw_dtype, options.channels, options.rate)
    kind = SUFFIXES.get(_suffix(name))
    if kind is None:
        kind = _sniff(file.read(4096))
        file.seek(0)
    if kind == "sound":
        return sound.SoundSource(file, options.rate)
    if kind == "npy":
        return npyfile.NpySource(file, options.time_axis, options.rate)
    if kind == "csv":
        return textfile.CsvSource(file, options.rate)
    raise FileError(f"unknown kind of input; name it {KNOWN}, or give --dtype for raw samples")


@dataclass(frozen=True)
class WriteOptions:
    rate: float | None = None  # of a sound file, instead of the recorded one
    subtype: str | None = None  # of a sound file: PCM_16, PCM_24, FLOAT...


def output_kind(name: str, source: dict[str, Any]) -> str:
    """What the output name asks for, else what the input was, else an .npy array."""
    kind = SUFFIXES.get(_suffix(name)) or source.get("kind")
    return kind if kind in ("sound", "npy", "csv", "raw") else "npy"


def open_sink(name: str, file: BinaryIO, layout: Layout, options: WriteOptions) -> Sink:
    source = layout.source
    kind = output_kind(name, source)
    from_same_kind = source.get("kind") == kind
    suffix = _suffix(name)
    if kind == "sound":
        format = SOUND_SUFFIXES.get(suffix) or str(source.get("format", "WAV"))
        if format == "WAV" and source.get("format") in sound.WAV_FORMATS:
            format = str(source["format"])
        if options.rate is not None:
            layout = Layout(layout.shape, layout.dtype, layout.source, options.rate)
        return sound.SoundSink(file, layout, format, options.subtype)
    stored = _stored_dtype(source) if from_same_kind else None
    if kind == "npy":
        return npyfile.NpySink(file, layout, stored or layout.dtype)
    if kind == "raw":
        named = rawfile.SUFFIX_DTYPES.get(suffix)
        return rawfile.RawSink(file, layout, rawfile.DTYPES[named] if named else stored or layout.dtype)
    return textfile.CsvSink(file, layout)


def _stored_dtype(source: dict[str, Any]) -> np.dtype[Any] | None:
    try:
        dtype = np.dtype(str(source["dtype"]))
    except (KeyError, TypeError):
        return None
    return dtype if dtype.kind in "fiu" else None


def is_seekable_sink(name: str, source: dict[str, Any]) -> bool:
    return output_kind(name, source) in ("sound", "npy")


def is_binary_sink(name: str, source: dict[str, Any]) -> bool:
    return output_kind(name, source) != "csv"


def sample_bytes(source: dict[str, Any], dtype: np.dtype[Any]) -> int:
    """Bytes a sample took in the input (2 for 16-bit PCM, say); ``dtype``'s for text and unknowns."""
    if source.get("kind") == "sound":
        return sound.BYTES_PER_SAMPLE.get(str(source.get("subtype")), dtype.itemsize)
    stored = _stored_dtype(source)
    return stored.itemsize if stored is not None else dtype.itemsize
