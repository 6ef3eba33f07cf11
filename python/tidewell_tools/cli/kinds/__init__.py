"""The kinds of file the command reads and writes, in one table: the names and first bytes that
say each kind, its reader and writer, and how its samples are stored."""

from __future__ import annotations

import os
from collections.abc import Callable
from dataclasses import dataclass
from typing import Any, BinaryIO

from ...container import BARE_MAGIC, CONTAINER_MAGIC
from ..errors import FileError, warn
from ..recording import Recording, Sink, Source
from . import edf, npy, raw, seed, sound, text, wfdb
from .options import ReadOptions, WriteOptions, suffix_of


@dataclass(frozen=True)
class Kind:
    name: str  # as the container's metadata records it
    title: str  # for people, with its article
    suffixes: tuple[str, ...]
    looks_like: Callable[[bytes], bool]  # whether a file's first bytes are of this kind
    reader: Callable[[BinaryIO, ReadOptions], Source]
    writer: Callable[[BinaryIO, Recording, WriteOptions], Sink]
    sample_bytes: Callable[[dict[str, Any]], float | None]  # bytes a sample took, from the recorded source
    writes_by_seeking: bool  # a writer that goes back (to a header): stdout gets a temporary file first
    binary: bool


KINDS = (
    Kind("sound", "a sound file", tuple(sound.SUFFIX_FORMATS), sound.looks_like, sound.SoundSource, sound.SoundSink,
         sound.sample_bytes, writes_by_seeking=True, binary=True),
    Kind("edf", "an EDF or BDF recording", edf.SUFFIXES, edf.looks_like, edf.EdfSource, edf.EdfSink, edf.sample_bytes,
         writes_by_seeking=False, binary=True),
    Kind("wfdb", "a WFDB record", (wfdb.SUFFIX,), wfdb.looks_like, wfdb.WfdbSource, wfdb.WfdbSink, wfdb.sample_bytes,
         writes_by_seeking=False, binary=False),
    Kind("mseed", "a miniSEED file", seed.SUFFIXES, seed.looks_like, seed.SeedSource, seed.SeedSink, npy.sample_bytes,
         writes_by_seeking=False, binary=True),
    Kind("npy", "a NumPy array", (".npy",), npy.looks_like, npy.NpySource, npy.NpySink, npy.sample_bytes,
         writes_by_seeking=True, binary=True),
    Kind("csv", "CSV text", (".csv", ".txt"), text.looks_like, text.CsvSource, text.CsvSink, text.sample_bytes,
         writes_by_seeking=False, binary=False),
    Kind("raw", "raw samples", tuple(raw.SUFFIX_DTYPES), raw.looks_like, raw.RawSource, raw.RawSink, raw.sample_bytes,
         writes_by_seeking=False, binary=True),
)  # fmt: skip
BY_NAME = {kind.name: kind for kind in KINDS}
BY_SUFFIX = {suffix: kind for kind in KINDS for suffix in kind.suffixes}
KNOWN = ", ".join(BY_SUFFIX)
UNKNOWN_INPUT = f"name it {KNOWN}, or give --dtype for raw samples"
_HEAD = 4096  # bytes enough to tell every kind from its first ones


def guess(head: bytes) -> Kind | None:
    """The kind whose first bytes ``head`` looks like."""
    return next((kind for kind in KINDS if kind.looks_like(head)), None)


def open_source(name: str, file: BinaryIO, options: ReadOptions) -> Source:
    """The reader for ``file`` (a real file: it is read twice, and by its descriptor), chosen by
    the raw dtype given, else the name's suffix, else the first bytes. A kind guessed from the
    bytes of a named file is said on stderr, so that a wrong guess is seen."""
    suffix = suffix_of(name)
    kind = BY_NAME["raw"] if options.raw_dtype is not None else BY_SUFFIX.get(suffix)
    head = os.pread(file.fileno(), _HEAD, 0)
    if head.startswith((CONTAINER_MAGIC, BARE_MAGIC)):  # whatever its name says (a .tdw renamed)
        raise FileError("already compressed by tidewell: tidewell decompress restores it")
    if kind is None:
        kind = guess(head)
        if kind is None:
            raise FileError(f"not a kind of file tidewell reads; {UNKNOWN_INPUT}")
        if name != "-":
            warn(name, f"no known suffix; read as {kind.title} by its first bytes")
    try:
        return kind.reader(file, options.named(name))
    except FileError as error:
        # A file its name misnames (a WAV called .csv) is said to be what its bytes look like.
        looks = guess(head) if not kind.looks_like(head) else None
        if looks is None or looks is kind or error.name is not None:
            raise
        raise FileError(f"{error.reason}; it looks like {looks.title}, not {kind.title}") from None


def output_kind(name: str, source: dict[str, Any]) -> Kind:
    """What the output name asks for, else what the input was, else an .npy array."""
    return BY_SUFFIX.get(suffix_of(name)) or BY_NAME.get(str(source.get("kind"))) or BY_NAME["npy"]


def open_sink(name: str, file: BinaryIO, recording: Recording, options: WriteOptions) -> Sink:
    return output_kind(name, recording.source).writer(file, recording, options.named(name))


def original_bytes(recording: Recording) -> int:
    """The bytes its samples took in the input (2 a sample for 16-bit PCM, 1.5 for WFDB's format
    212, say); the working dtype's for unknowns."""
    kind = BY_NAME.get(str(recording.source.get("kind")))
    stored = kind.sample_bytes(recording.source) if kind is not None else None
    return round(recording.samples * (stored or recording.dtype.itemsize))
