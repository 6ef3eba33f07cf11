"""EDF, EDF+ and BDF recordings through edfio, an optional extra.

edfio reads and writes every header field as the file holds it (the patient and recording
identification strings too), the digital samples and each signal's scaling, so the samples are
kept as the file stores them: EDF's 16-bit and BDF's 24-bit integers, in digital units (quality
options count those units); the physical values follow from each signal's ranges, recorded with
it. Signals of lower rates than the fastest are padded at their end with their last sample, and
cut back to their own length when written. EDF+ annotations are recorded in the metadata.
"""

from __future__ import annotations

import datetime
from collections.abc import Iterator
from typing import Any, BinaryIO

import numpy as np

from ...arrays import Signal
from ..errors import FileError, need
from ..recording import Recording, WholeSink
from .options import ReadOptions, WriteOptions

EDF_MAGIC = b"0       "
BDF_MAGIC = b"\xffBIOSEMI"
SUFFIXES = (".edf", ".bdf")
DTYPES: dict[str, np.dtype[Any]] = {"EDF": np.dtype(np.int16), "BDF": np.dtype(np.int32)}


def looks_like(head: bytes) -> bool:
    return head.startswith((EDF_MAGIC, BDF_MAGIC))


def sample_bytes(source: dict[str, Any]) -> int | None:
    return {"EDF": 2, "BDF": 3}.get(str(source.get("format")))


def _edfio() -> Any:
    return need("edfio", "edfio", "edf", "reading and writing EDF and BDF files")


class EdfSource:
    def __init__(self, file: BinaryIO, options: ReadOptions) -> None:
        edfio = _edfio()
        file.seek(0)
        bdf = file.read(len(BDF_MAGIC)) == BDF_MAGIC
        file.seek(0)
        try:
            edf = (edfio.read_bdf if bdf else edfio.read_edf)(file.read())
        except (ValueError, IndexError, UnicodeDecodeError) as error:
            raise FileError(f"not a readable {'BDF' if bdf else 'EDF'} file: {error}") from None
        format = "BDF" if bdf else "EDF"
        self._signals = [signal.digital for signal in edf.signals]
        length = max((len(digital) for digital in self._signals), default=0)
        rates = sorted({signal.sampling_frequency for signal in edf.signals})
        source = {
            "kind": "edf",
            "format": format,
            "patient": edf.local_patient_identification,
            "recording": edf.local_recording_identification,
            "start": _start(edf),
            "record_seconds": edf.data_record_duration,
            "annotations": [[a.onset, a.duration, a.text] for a in edf.annotations],
            "channels": [
                {
                    "label": s.label,
                    "transducer": s.transducer_type,
                    "unit": s.physical_dimension,
                    "physical": [s.physical_min, s.physical_max],
                    "digital": [s.digital_min, s.digital_max],
                    "prefiltering": s.prefiltering,
                    "rate_hz": s.sampling_frequency,
                    "samples": len(digital),
                }
                for s, digital in zip(edf.signals, self._signals, strict=True)
            ],
        }
        rate = options.rate if options.rate is not None else (rates[-1] if rates else None)
        self.recording = Recording((len(self._signals), length), DTYPES[format], source, rate)

    def blocks(self, length: int) -> Iterator[Signal]:
        total = self.recording.shape[-1]
        for start in range(0, total, length):
            stop = min(start + length, total)
            block = np.empty((len(self._signals), stop - start), self.recording.dtype)
            for row, digital in zip(block, self._signals, strict=True):
                piece = digital[start:stop]
                row[: piece.size] = piece
                row[piece.size :] = digital[-1] if digital.size else 0
            yield block

    def close(self) -> None:
        pass


def _start(edf: Any) -> str | None:
    """The start as an ISO date and time; None when the file's date is anonymised."""
    try:
        return datetime.datetime.combine(edf.startdate, edf.starttime).isoformat()
    except Exception:  # edfio's AnonymizedDateError: the date is "X"
        return None


class EdfSink(WholeSink):
    """Writes the file at the end, from the samples gathered: an EDF or BDF input as it was (a window
    of it with its start moved and its annotations inside the window), anything else as signals of
    the recorded rate, scaled to the format's digital range."""

    def __init__(self, file: BinaryIO, recording: Recording, options: WriteOptions) -> None:
        super().__init__(recording)
        self._edfio = _edfio()
        if len(recording.shape) > 2:
            raise FileError(f"an EDF file holds signals x time, not an array of shape {recording.shape}")
        source = recording.source
        self._from_edf = source.get("kind") == "edf"
        rates = {c["rate_hz"] for c in source.get("channels", [])} if self._from_edf else set()
        if (
            self._from_edf
            and len(rates) > 1
            and (recording.start or recording.shape[-1] < max(c["samples"] for c in source["channels"]))
        ):
            raise FileError("a window of signals of different rates is not supported; restore it whole")
        rate = options.rate if options.rate is not None else recording.rate
        if rate is None:
            raise FileError("no sample rate recorded: give --rate to write an EDF file")
        self._rate = rate
        self._file = file

    def finish(self, rows: Signal) -> None:
        edf = self._edf_of(rows) if self._from_edf else self._new_edf(rows)
        self._file.write(edf.to_bytes())

    def _edf_of(self, rows: Signal) -> Any:
        edfio, source, recording = self._edfio, self._recording.source, self._recording
        format = str(source.get("format", "EDF"))
        signal_class = edfio.BdfSignal if format == "BDF" else edfio.EdfSignal
        dtype = DTYPES[format]
        signals = [
            signal_class.from_digital(
                # a lossy sample may come back beyond the signal's digital range, which EDF refuses
                np.clip(row[: min(c["samples"], row.size)], *sorted(c["digital"])).astype(dtype),
                c["rate_hz"],
                label=c["label"],
                transducer_type=c["transducer"],
                physical_dimension=c["unit"],
                physical_range=tuple(c["physical"]),
                digital_range=tuple(c["digital"]),
                prefiltering=c["prefiltering"],
            )
            for row, c in zip(rows, source["channels"], strict=True)
        ]
        offset = recording.start / self._rate
        seconds = recording.shape[-1] / self._rate
        record = float(source["record_seconds"])
        if recording.start or float(round(seconds / record) * record) != seconds:
            record = seconds  # a window need not end on a record: it is one record
        # A window keeps what starts inside it, up to its end ("Recording ends" is at the very end,
        # or past it); the whole recording keeps every annotation wherever it lies.
        longest = max((c["samples"] for c in source["channels"]), default=0)
        whole = not recording.start and recording.shape[-1] >= longest
        annotations = [
            edfio.EdfAnnotation(onset - offset, duration, text)
            for onset, duration, text in source.get("annotations", [])
            if whole or offset <= onset <= offset + seconds
        ]
        # The identification strings as the file held them, which edfio's own fields would rebuild.
        edf = (edfio.Bdf if format == "BDF" else edfio.Edf)(
            signals,
            patient=edfio.Patient._from_str(source["patient"]),
            recording=edfio.Recording._from_str(source["recording"]),
            data_record_duration=record,
            annotations=annotations,
        )
        if source.get("start") is not None:
            start = datetime.datetime.fromisoformat(source["start"]) + datetime.timedelta(seconds=offset)
            edf.startdate, edf.starttime = start.date(), start.time()
        return edf

    def _new_edf(self, rows: Signal) -> Any:
        edfio = self._edfio
        signals = [
            edfio.EdfSignal(row.astype(np.float64), self._rate, label=f"channel {index}")
            for index, row in enumerate(rows)
        ]
        return edfio.Edf(signals, data_record_duration=rows.shape[-1] / self._rate if rows.size else 1.0)
