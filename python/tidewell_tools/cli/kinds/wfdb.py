"""WFDB records through the wfdb package, an optional extra.

A record is its header, NAME.hea, named on the command line, with its signal files beside it. The
samples are kept as the signal files store them, digital integers (16-bit where every signal's
format fits, else 32-bit; quality options count digital units), and each signal's name, unit, gain,
baseline, format and resolution are recorded in the metadata with the rate, start and comments.
Decompressing writes NAME.hea and its signal files beside it, each file named after the new record
as the old one was after the old record (rec.dat, rec_2.dat become NAME.dat, NAME_2.dat); the
checksums and first values are those of the samples written. Records of several segments, or of
signals with several samples per frame, are not read; skews and byte offsets are not kept.
"""

from __future__ import annotations

import datetime
import os
import tempfile
from collections.abc import Iterator
from pathlib import Path
from typing import Any, BinaryIO

import numpy as np

from ...arrays import Signal
from ..errors import STDIO, FileError, need, warn
from ..recording import Recording, WholeSink
from .options import ReadOptions, WriteOptions

SUFFIX = ".hea"
# Bits of a sample in each signal file format.
FORMAT_BITS = {"8": 32, "16": 16, "24": 24, "32": 32, "61": 16, "80": 8, "160": 16, "212": 12, "310": 10, "311": 10,
               "508": 8, "516": 16, "524": 24}  # fmt: skip


# Formats of signed samples of that many bits, whose smallest value marks a sample as invalid
# (WFDB's missing sample); format 8 stores differences, and has no such value.
SIGNED_BITS = {"16": 16, "24": 24, "32": 32, "61": 16, "80": 8, "160": 16, "212": 12, "310": 10, "311": 10,
               "508": 8, "516": 16, "524": 24}  # fmt: skip


# The formats the wfdb package writes; a signal read from another is written in 16 or 32 bits.
WRITTEN = ("80", "212", "16", "24", "32", "508", "516", "524")


def invalid_sample(format: str) -> int | None:
    bits = SIGNED_BITS.get(format)
    return None if bits is None else -(1 << (bits - 1))


def _writable(format: str, row: Signal) -> str:
    """``format``, or where wfdb cannot write it, the narrowest format it writes that holds ``row``."""
    if format in WRITTEN:
        return format
    fits = row.size == 0 or (int(row.min()) >= -32768 and int(row.max()) <= 32767)
    return "16" if fits else "32"


def looks_like(head: bytes) -> bool:
    return False  # a header is a line of text: only its name says it is one


def sample_bytes(source: dict[str, Any]) -> float | None:
    """The mean over the signals: formats 212 and 310 pack samples into whole bytes together."""
    bits = [FORMAT_BITS.get(str(c.get("format")), 0) for c in source.get("channels", [])]
    return sum(bits) / 8 / len(bits) if bits and all(bits) else None


def _wfdb() -> Any:
    return need("wfdb", "wfdb", "wfdb", "reading and writing WFDB records")


def _dtype(formats: list[str]) -> np.dtype[Any]:
    return np.dtype(np.int16 if all(FORMAT_BITS.get(f, 32) <= 16 for f in formats) else np.int32)


class WfdbSource:
    def __init__(self, file: BinaryIO, options: ReadOptions) -> None:
        wfdb = _wfdb()
        if options.name == STDIO:
            raise FileError("a WFDB record is read from its header beside its signal files, not from stdin")
        path = Path(options.name)
        try:
            record = wfdb.rdrecord(str(path.with_suffix("")), physical=False, m2s=False)
        except (ValueError, IndexError, OSError, TypeError) as error:
            raise FileError(f"not a readable WFDB record: {error}") from None
        if isinstance(record, wfdb.MultiRecord):
            raise FileError("a WFDB record of several segments is not supported")
        if any(frames != 1 for frames in record.samps_per_frame or []):
            raise FileError("WFDB signals of several samples per frame are not supported")
        formats = [str(f) for f in record.fmt or []]
        dtype = _dtype(formats)
        self._rows = np.ascontiguousarray(
            (record.d_signal if record.d_signal is not None else np.empty((0, 0))).T, dtype
        )
        written = [_writable(f, row) for f, row in zip(formats, self._rows, strict=True)]
        changed = sorted({f"{f} (restored as {w})" for f, w in zip(formats, written, strict=True) if f != w})
        if changed:
            warn(options.name, f"the wfdb package cannot write format {', '.join(changed)}; every sample is kept")
        source = {
            "kind": "wfdb",
            "record": record.record_name,
            "start_time": record.base_time.isoformat() if record.base_time is not None else None,
            "start_date": record.base_date.isoformat() if record.base_date is not None else None,
            "counter_rate_hz": record.counter_freq,
            "base_counter": record.base_counter,
            "comments": list(record.comments or []),
            "channels": [
                {
                    "name": record.sig_name[i],
                    "unit": record.units[i],
                    "gain": record.adc_gain[i],
                    "baseline": record.baseline[i],
                    "format": written[i],
                    "file": record.file_name[i],
                    "resolution": record.adc_res[i],
                    "zero": record.adc_zero[i],
                    "block_size": record.block_size[i],
                    "checksum": record.checksum[i],
                }
                for i in range(record.n_sig)
            ],
        }
        rate = options.rate if options.rate is not None else float(record.fs)
        # The invalid-sample value is kept exactly (a fill value) when every signal has the same one.
        markers = {invalid_sample(f) for f in formats}
        marker = markers.pop() if len(markers) == 1 else None
        missing = marker if marker is not None and bool(np.any(self._rows == marker)) else None
        self.recording = Recording(self._rows.shape, dtype, source, rate, missing=missing)

    def blocks(self, length: int) -> Iterator[Signal]:
        for start in range(0, self._rows.shape[-1], length):
            yield self._rows[:, start : start + length]

    def close(self) -> None:
        pass


def _file_names(source: dict[str, Any], record: str) -> list[str]:
    """Each signal's file, named after ``record`` as it was after the record it was read from."""
    old = str(source["record"])
    return [
        record + name[len(old) :] if name.startswith(old) else f"{record}_{name}"
        for name in (str(c["file"]) for c in source["channels"])
    ]


class WfdbSink(WholeSink):
    """Writes the record at the end, from the samples gathered: a WFDB input as it was (a window of
    it with its start moved), anything else as 32-bit signals scaled to their range, of the
    recorded rate."""

    def __init__(self, file: BinaryIO, recording: Recording, options: WriteOptions) -> None:
        super().__init__(recording)
        self._wfdb = _wfdb()
        if options.name == STDIO or not options.name.lower().endswith(SUFFIX):
            raise FileError(f"a WFDB record is written as files beside its header: name it with -o NAME{SUFFIX}")
        if len(recording.shape) > 2:
            raise FileError(f"a WFDB record holds signals x time, not an array of shape {recording.shape}")
        rate = options.rate if options.rate is not None else recording.rate
        if rate is None:
            raise FileError("no sample rate recorded: give --rate to write a WFDB record")
        self._path = Path(options.name)
        self._from_wfdb = recording.source.get("kind") == "wfdb"
        self._files = _file_names(recording.source, self._path.stem) if self._from_wfdb else [self._path.stem + ".dat"]
        header_exists = self._path.exists()  # then -f was given: its files go with it
        for name in dict.fromkeys(self._files):
            if not header_exists and (self._path.parent / name).exists():
                raise FileError("already exists without its header; not overwritten", str(self._path.parent / name))
        self._rate = rate
        self._file = file

    def finish(self, rows: Signal) -> None:
        folder = self._path.parent
        # The signal files are made whole beside the header first, then moved into place.
        with tempfile.TemporaryDirectory(dir=folder, prefix=f".{self._path.name}.") as scratch:
            if self._from_wfdb:
                self._record_of(rows).wrsamp(write_dir=scratch)
            else:
                self._new_record(rows, scratch)
            for name in dict.fromkeys(self._files):
                os.replace(Path(scratch) / name, folder / name)
            self._file.write((Path(scratch) / self._path.name).read_bytes())

    def _record_of(self, rows: Signal) -> Any:
        source, recording = self._recording.source, self._recording
        channels = source["channels"]
        digital = rows.T.astype(np.int64)
        for column, channel in zip(digital.T, channels, strict=True):
            # A lossy sample may come back beyond its format's range, or onto its invalid-sample
            # value, which the input's own invalid samples keep exactly: both are clipped.
            marker = invalid_sample(str(channel["format"]))
            if marker is not None:
                invalid = column == marker
                np.clip(column, marker + 1, -marker - 1, out=column)
                column[invalid] = marker
        start = _start(source, recording.start / self._rate)
        return self._wfdb.Record(
            record_name=self._path.stem,
            n_sig=len(channels),
            fs=self._rate,
            counter_freq=source.get("counter_rate_hz"),
            base_counter=source.get("base_counter"),
            sig_len=rows.shape[-1],
            base_time=start.time() if start is not None else None,
            base_date=start.date() if start is not None and source.get("start_date") is not None else None,
            comments=source.get("comments") or None,
            d_signal=digital,
            file_name=self._files,
            fmt=[c["format"] for c in channels],
            adc_gain=[c["gain"] for c in channels],
            baseline=[c["baseline"] for c in channels],
            units=[c["unit"] for c in channels],
            sig_name=[c["name"] for c in channels],
            adc_res=[c["resolution"] for c in channels],
            adc_zero=[c["zero"] for c in channels],
            init_value=[int(value) for value in digital[0]] if digital.size else [0] * len(channels),
            checksum=[c["checksum"] for c in channels],  # recomputed where the samples changed
            block_size=[c["block_size"] for c in channels],
        )

    def _new_record(self, rows: Signal, folder: str) -> None:
        self._wfdb.wrsamp(
            self._path.stem,
            fs=self._rate,
            units=["NU"] * len(rows),
            sig_name=[f"ch{index}" for index in range(len(rows))],
            p_signal=rows.T.astype(np.float64),
            fmt=["32"] * len(rows),
            write_dir=folder,
        )


def _start(source: dict[str, Any], offset: float) -> datetime.datetime | None:
    """The record's start moved ``offset`` seconds on; a date of its own when it had none."""
    if source.get("start_time") is None:
        return None
    date = datetime.date.fromisoformat(source.get("start_date") or "2000-01-01")
    when = datetime.datetime.combine(date, datetime.time.fromisoformat(source["start_time"]))
    return when + datetime.timedelta(seconds=offset)
