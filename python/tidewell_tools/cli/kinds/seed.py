"""miniSEED through ObsPy, an optional extra.

Each trace is a row; a file's traces must share one rate, length and sample type (a channel with
gaps is several traces, and is refused). Samples keep their type: 32-bit integer counts stay
integer (quality options count them), floats stay floats. Each trace's network, station, location
and channel codes, start time, calibration and record encoding, byte order, length and quality are
recorded in the metadata and written back; a window moves each start.
"""

from __future__ import annotations

import importlib
import io
from collections.abc import Iterator
from typing import Any, BinaryIO

import numpy as np

from ...arrays import Signal
from ..errors import FileError, need, warn
from ..recording import Recording, WholeSink, in_dtype, stored_dtype
from .options import ReadOptions, WriteOptions

SUFFIXES = (".mseed", ".miniseed")
QUALITIES = (b"D", b"R", b"Q", b"M")


def looks_like(head: bytes) -> bool:
    """A fixed header: six digits of sequence number, a quality letter and a space."""
    return (
        len(head) >= 8
        and all(c in b"0123456789 \0" for c in head[:6])
        and head[6:7] in QUALITIES
        and (head[7:8] in (b" ", b"\0"))
    )


def _obspy() -> Any:
    return need("obspy", "ObsPy", "seed", "reading and writing miniSEED files")


def _written(encoding: str) -> str:
    """``encoding``, or where ObsPy reads but cannot write it (CDSN, SRO, GEOSCOPE...), the one
    it writes that keeps every sample of its type: Steim-2 for integers, FLOAT32 for floats."""
    headers = importlib.import_module("obspy.io.mseed.headers")
    row = next((row for row in headers.ENCODINGS.values() if row[0] == encoding), None)
    return encoding if row is None or row[3] else "STEIM2" if row[1] == "i" else "FLOAT32"


class SeedSource:
    def __init__(self, file: BinaryIO, options: ReadOptions) -> None:
        obspy = _obspy()
        file.seek(0)
        try:
            stream = obspy.read(io.BytesIO(file.read()), format="MSEED")
        except Exception as error:  # ObsPy's readers raise errors of their own kinds, and plain ones
            raise FileError(f"not a readable miniSEED file: {error}") from None
        if any(trace.data.dtype.kind in "SU" for trace in stream):
            raise FileError("holds ASCII log records, text rather than samples: not compressed")
        shapes = {(trace.stats.sampling_rate, trace.stats.npts, trace.data.dtype) for trace in stream}
        if len(shapes) != 1:
            raise FileError(
                "traces of different rates, lengths or sample types (or gaps) are not supported: one file, one rate"
            )
        rate, _, dtype = shapes.pop()
        self._rows = np.stack([trace.data for trace in stream])
        source = {
            "kind": "mseed",
            "dtype": dtype.name,
            "channels": [
                {
                    "network": s.network,
                    "station": s.station,
                    "location": s.location,
                    "channel": s.channel,
                    "start": str(s.starttime),
                    "calibration": s.calib,
                    "encoding": _written(s.mseed.encoding),
                    "byteorder": s.mseed.byteorder,
                    "record_length": s.mseed.record_length,
                    "quality": s.mseed.dataquality,
                }
                for s in (trace.stats for trace in stream)
            ],
        }
        changed = sorted({f"{t.stats.mseed.encoding} (restored as {_written(t.stats.mseed.encoding)})"
                          for t in stream if _written(t.stats.mseed.encoding) != t.stats.mseed.encoding})  # fmt: skip
        if changed:
            warn(options.name, f"ObsPy cannot write {', '.join(changed)} records; every sample is kept")
        self.recording = Recording(
            self._rows.shape, dtype, source, options.rate if options.rate is not None else float(rate)
        )

    def blocks(self, length: int) -> Iterator[Signal]:
        for start in range(0, self._rows.shape[-1], length):
            yield self._rows[:, start : start + length]

    def close(self) -> None:
        pass


class SeedSink(WholeSink):
    """Writes the file at the end, from the samples gathered: a miniSEED input as it was, anything
    else as traces of the recorded rate numbered by row (integers as 32-bit counts)."""

    def __init__(self, file: BinaryIO, recording: Recording, options: WriteOptions) -> None:
        super().__init__(recording)
        self._obspy = _obspy()
        if len(recording.shape) > 2:
            raise FileError(f"a miniSEED file holds traces x time, not an array of shape {recording.shape}")
        rate = options.rate if options.rate is not None else recording.rate
        if rate is None:
            raise FileError("no sample rate recorded: give --rate to write a miniSEED file")
        self._from_seed = recording.source.get("kind") == "mseed"
        kept = stored_dtype(recording.source) or recording.dtype  # as read, or an array's own
        self._dtype = (
            kept
            if self._from_seed
            else np.dtype(np.int32 if kept.kind in "iu" else np.float32 if kept.itemsize <= 4 else np.float64)
        )
        self._rate = rate
        self._file = file

    def finish(self, rows: Signal) -> None:
        traces = []
        for index, row in enumerate(rows):
            header = self._header(index)
            # ObsPy reads INT16 records as int32 and writes INT16 only from int16 samples.
            int16 = header.get("mseed", {}).get("encoding") == "INT16"
            dtype = np.dtype(np.int16) if int16 else self._dtype
            traces.append(self._obspy.Trace(np.ascontiguousarray(in_dtype(row, dtype)), header=header))
        buffer = io.BytesIO()
        self._obspy.Stream(traces).write(buffer, format="MSEED")
        self._file.write(buffer.getvalue())

    def _header(self, row: int) -> dict[str, Any]:
        if not self._from_seed:
            return {"channel": f"{row:03d}"[-3:], "sampling_rate": self._rate}
        c = self._recording.source["channels"][row]
        return {
            "network": c["network"],
            "station": c["station"],
            "location": c["location"],
            "channel": c["channel"],
            "starttime": self._obspy.UTCDateTime(c["start"]) + self._recording.start / self._rate,
            "sampling_rate": self._rate,
            "calib": c["calibration"],
            "mseed": {
                "encoding": c["encoding"],
                "byteorder": c["byteorder"],
                "record_length": c["record_length"],
                "dataquality": c["quality"],
            },
        }
