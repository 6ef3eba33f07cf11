"""Sound files (WAV, FLAC and whatever else libsndfile reads) through soundfile, an optional extra.

Integer PCM is read as the integers it holds (a 24-bit sample as an int32 from -2^23 to 2^23 - 1),
so that a bound is in counts and nothing is lost to scaling; other samples are read as floats in
full-scale units, -1 to 1, the way libsndfile scales them. Floats from older containers are
written to integer PCM rounded and clipped to its own bit depth. libsndfile is handed
the file's descriptor, never the Python file object: its reads and writes then run without
calling back into Python, where a Ctrl-C or an error would be swallowed."""

from __future__ import annotations

import os
import struct
from collections.abc import Iterator
from contextlib import contextmanager, suppress
from typing import Any, BinaryIO

import numpy as np
import numpy.typing as npt

from ...arrays import Signal
from ..errors import FileError, need, warn
from ..recording import Recording, channels_first, interleaved
from .options import ReadOptions, WriteOptions

MAGIC = (b"RIFF", b"RIFX", b"RF64", b"fLaC", b"FORM", b"OggS")
SUFFIX_FORMATS = {".wav": "WAV", ".wave": "WAV", ".flac": "FLAC"}
PCM_BITS = {"PCM_S8": 8, "PCM_U8": 8, "PCM_16": 16, "PCM_24": 24, "PCM_32": 32}
# Integer PCM: the type libsndfile reads it in, left-justified, and the type its integers are kept in.
PCM_TYPES = {
    "PCM_S8": ("int16", "int8"),
    "PCM_U8": ("int16", "int8"),
    "PCM_16": ("int16", "int16"),
    "PCM_24": ("int32", "int32"),
    "PCM_32": ("int32", "int32"),
}
BYTES_PER_SAMPLE = {"PCM_S8": 1, "PCM_U8": 1, "PCM_16": 2, "PCM_24": 3, "PCM_32": 4, "FLOAT": 4, "DOUBLE": 8}
WAV_FORMATS = ("WAV", "WAVEX", "RF64")
# Sample codings that give back, written again, the samples read from them: PCM, floats, the
# companding laws (their decoded values map back to their own codes) and the lossless ones. The
# others (ADPCM, GSM, the perceptual codecs) are restored as PCM_16, or FLOAT for those that
# decode to floats.
REWRITTEN_AS_READ = (*PCM_BITS, "FLOAT", "DOUBLE", "ULAW", "ALAW", "DWVW_12", "DWVW_16", "DWVW_24", "DPCM_8",
                     "DPCM_16", "ALAC_16", "ALAC_20", "ALAC_24", "ALAC_32")  # fmt: skip
FLOAT_DECODED = ("VORBIS", "OPUS", "MPEG")
_WAV_LIMIT = 0xFFFF_F000  # data bytes a plain RIFF file can hold, less room for its header


def looks_like(head: bytes) -> bool:
    return head.startswith(MAGIC)


def sample_bytes(source: dict[str, Any]) -> int | None:
    return BYTES_PER_SAMPLE.get(str(source.get("subtype")))


def _soundfile() -> Any:
    return need("soundfile", "soundfile", "audio", "reading and writing sound files")


def _open(file: BinaryIO, what: str, **arguments: Any) -> Any:
    soundfile = _soundfile()
    os.lseek(file.fileno(), 0, os.SEEK_SET)
    try:
        return soundfile.SoundFile(file.fileno(), closefd=False, **arguments)
    except (RuntimeError, ValueError) as error:  # libsndfile's errors are RuntimeErrors
        reason = getattr(error, "error_string", "") or str(error)
        raise FileError(f"{what}: {reason.rstrip('.')}") from None


def _missing_wav_bytes(handle: int) -> int:
    """Bytes of sound that a RIFF WAV's data chunk announces beyond the end of the file: libsndfile
    reads what is there without a word, but a cut file should be said to be cut. A length of 0 or
    all ones is a recorder's "not known yet", not a promise."""
    size = os.fstat(handle).st_size
    at = 12
    if os.pread(handle, 4, 0) != b"RIFF" or os.pread(handle, 4, 8) != b"WAVE":
        return 0
    while at + 8 <= size:
        name, length = struct.unpack("<4sI", os.pread(handle, 8, at))
        if name == b"data":
            return 0 if length in (0, 0xFFFF_FFFF) else max(at + 8 + length - size, 0)
        at += 8 + length + (length & 1)
    return 0


@contextmanager
def _said(sound: Any) -> Iterator[None]:
    """libsndfile's failure to write as the system gave it ("No space left on device"): its
    exception carries only "System error", its handle keeps the reason."""
    try:
        yield
    except RuntimeError as error:
        reason = ""
        with suppress(Exception):  # soundfile's handle and library, which it does not publish
            soundfile = _soundfile()
            reason = soundfile._ffi.string(soundfile._snd.sf_strerror(sound._file)).decode(errors="replace")
        reason = reason.partition(" : ")[2] or reason or str(error) or "System error"
        raise FileError(reason.rstrip(".")) from None


class SoundSource:
    def __init__(self, file: BinaryIO, options: ReadOptions) -> None:
        missing = _missing_wav_bytes(file.fileno())
        if missing:
            raise FileError(f"cut short: {missing:,} bytes of sound that its header announces are missing")
        self._sound = _open(file, "not a readable sound file")
        frames, channels = self._sound.frames, self._sound.channels
        if self._sound.format in ("AIFF", "AIFC"):
            frames = min(frames, _aiff_frames(file.fileno(), frames))
        format, subtype = self._sound.format, self._sound.subtype
        source: dict[str, Any] = {"kind": "sound"}
        if subtype not in REWRITTEN_AS_READ:
            # Coding these again would not give back the samples that were read from them.
            source["read_from"] = subtype
            subtype = "FLOAT" if subtype.startswith(FLOAT_DECODED) else "PCM_16"
            if not _soundfile().check_format(format, subtype):
                format = "WAV"
            warn(options.name, f"{source['read_from']} is a lossy coding, which written again would change "
                 f"the samples: they are restored as {format} {subtype}")  # fmt: skip
        read, kept = PCM_TYPES.get(subtype, ("float64" if subtype == "DOUBLE" else "float32",) * 2)
        self._read, self._dtype = np.dtype(read), np.dtype(kept)
        self._shift = 8 * self._read.itemsize - PCM_BITS.get(subtype, 8 * self._read.itemsize)
        source |= {"format": format, "subtype": subtype}
        tags = self._sound.copy_metadata()  # Vorbis comments, WAV INFO: title, artist, comment...
        if tags:
            source["tags"] = tags
        shape = (frames,) if channels == 1 else (channels, frames)
        rate = options.rate if options.rate is not None else float(self._sound.samplerate)
        unit = 2.0 ** (PCM_BITS[subtype] - 1) if subtype in PCM_TYPES else 1.0
        self.recording = Recording(shape, self._dtype, source, rate, unit=unit)
        self._read_before = False
        self._file = file

    def blocks(self, length: int) -> Iterator[Signal]:
        if self._read_before:  # opened again: some codings (GSM 6.10) cannot seek
            self._sound.close()
            self._sound = _open(self._file, "not a readable sound file")
        self._read_before = True
        total = self.recording.shape[-1]
        for start in range(0, total, length):
            want = min(length, total - start)
            frames = self._sound.read(want, dtype=self._read.name, always_2d=True)
            if len(frames) != want:
                raise FileError(f"cut short: {start + len(frames)} of {total} frames")
            if self._shift:
                frames >>= self._shift
            yield channels_first(frames, self._dtype)

    def close(self) -> None:
        self._sound.close()


class SoundSink:
    """Writes a sound file of the format the suffix names ("WAV", "FLAC", ...), else the input's;
    the sample type is ``subtype`` if given, else the input's where the format holds it, else a
    float type."""

    def __init__(self, file: BinaryIO, recording: Recording, options: WriteOptions) -> None:
        soundfile = _soundfile()
        source = recording.source
        if len(recording.shape) > 2:
            raise FileError(f"a sound file holds channels x time, not an array of shape {recording.shape}")
        rate = options.rate if options.rate is not None else recording.rate
        if rate is None:
            raise FileError("no sample rate recorded: give --rate to write a sound file")
        format = SUFFIX_FORMATS.get(options.suffix) or str(source.get("format", "WAV"))
        if format == "WAV" and source.get("format") in WAV_FORMATS:
            format = str(source["format"])
        chosen = options.subtype or source.get("subtype")
        if not isinstance(chosen, str) or not soundfile.check_format(format, chosen):
            if options.subtype is not None:
                raise FileError(f"{format} files cannot hold {options.subtype} samples")
            chosen = "DOUBLE" if recording.dtype == np.float64 else "FLOAT"
            if not soundfile.check_format(format, chosen):
                raise FileError(f"{format} files cannot hold float samples: choose one with --subtype")
        channels = 1 if len(recording.shape) == 1 else recording.shape[0]
        if format in WAV_FORMATS and recording.samples * BYTES_PER_SAMPLE.get(chosen, 4) > _WAV_LIMIT:
            format = "RF64"
        self._bits = PCM_BITS.get(chosen)
        # Integers are the PCM samples of the input's depth (or fill the integer type of an array).
        self._stored_bits = PCM_BITS.get(str(source.get("subtype")), 8 * recording.dtype.itemsize)
        self._sound = _open(
            file, "cannot write it", mode="w", samplerate=round(rate), channels=channels, subtype=chosen, format=format
        )
        tags = source.get("tags")
        for field, value in tags.items() if isinstance(tags, dict) else ():
            with suppress(AttributeError, RuntimeError, TypeError):  # a field this format has no place for
                setattr(self._sound, field, value)
        self._handle = file.fileno()
        self._frames = 0
        self._width = BYTES_PER_SAMPLE.get(chosen, 0) * channels

    def write(self, block: Signal) -> None:
        if block.dtype.kind in "iu":
            frames = self._full_scale(block) if self._bits is None else self._left_justified(block)
        elif self._bits is None:
            frames = interleaved(block)
        else:
            frames = self._rounded(block, self._bits)
        with _said(self._sound):
            self._sound.write(frames)
        self._frames += len(frames)

    def _full_scale(self, block: Signal) -> npt.NDArray[Any]:
        """Integer samples for a float file: clipped to their depth, in full-scale units (-1 to 1)."""
        half = 1 << (self._stored_bits - 1)
        work = interleaved(block, np.float64)
        if block.dtype.kind == "u":
            work -= half
        np.clip(work, -half, half - 1, out=work)
        work /= half
        return work

    def _left_justified(self, block: Signal) -> npt.NDArray[Any]:
        """Integer samples for a PCM file, left-justified in 16 or 32 bits, which libsndfile cuts
        to the file's depth. A lossy sample may have come back beyond the depth's range, which its
        type still holds: it is clipped. Samples in a signed type at least as wide as their depth
        are worked on in place, in the copy that interleaves them."""
        bits, width = self._stored_bits, 8 * block.dtype.itemsize
        half = 1 << (bits - 1)
        if block.dtype.kind == "i" and width in (16, 32) and bits <= width:
            work = interleaved(block)
            if bits < width:
                np.clip(work, -half, half - 1, out=work)
                np.left_shift(work, width - bits, out=work)
            return work
        wide = interleaved(block, np.int64)
        if block.dtype.kind == "u":
            wide -= half
        np.clip(wide, -half, half - 1, out=wide)
        np.left_shift(wide, 32 - bits, out=wide)
        return wide.astype(np.int32)

    @staticmethod
    def _rounded(block: Signal, bits: int) -> npt.NDArray[Any]:
        """Float samples for a PCM file: left-justified 32-bit integers, which libsndfile cuts to
        any PCM depth. The work is done in place in the copy that interleaves them, in float32
        where that is exact (to 24 bits)."""
        limit = float(1 << (bits - 1))
        work = interleaved(block, np.float32 if bits <= 24 and block.dtype == np.float32 else np.float64)
        work *= limit
        np.rint(work, out=work)
        np.clip(work, -limit, limit - 1, out=work)
        gaps = np.isnan(work)
        if gaps.any():
            work[gaps] = 0.0
        work *= float(1 << (32 - bits))
        return work.astype(np.int32)

    def close(self) -> None:
        with _said(self._sound):
            finished = not self._sound.closed and self._sound.format in ("AIFF", "AIFC")
            self._sound.close()
        if finished and self._width == 1:
            _mend_aiff(self._handle, self._frames)


def _aiff_frames(handle: int, frames: int) -> int:
    """The frames an AIFF file's COMM chunk counts: libsndfile counts the pad byte after an odd
    number of 8-bit mono samples as one more (``frames`` when there is no COMM chunk)."""
    size = os.fstat(handle).st_size
    at = 12
    while at + 8 <= size:
        name, length = struct.unpack(">4sI", os.pread(handle, 8, at))
        if name == b"COMM" and length >= 6:
            return int(struct.unpack(">I", os.pread(handle, 4, at + 10))[0])
        at += 8 + length + (length & 1)
    return frames


def _mend_aiff(handle: int, frames: int) -> None:
    """libsndfile counts the pad byte after an odd number of 8-bit mono samples as one more frame
    (in the COMM chunk and the SSND chunk's size): both put back to what was written, the pad
    byte kept as a pad."""
    size = os.fstat(handle).st_size
    at = 12
    while at + 8 <= size:
        name, length = struct.unpack(">4sI", os.pread(handle, 8, at))
        if name == b"COMM" and length >= 6:
            (counted,) = struct.unpack(">I", os.pread(handle, 4, at + 10))
            if counted == frames + 1:
                os.pwrite(handle, struct.pack(">I", frames), at + 10)
        elif name == b"SSND" and length == 8 + frames + 1 and frames % 2:
            os.pwrite(handle, struct.pack(">I", length - 1), at + 4)
        at += 8 + length + (length & 1)
