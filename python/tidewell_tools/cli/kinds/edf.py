"""EDF, EDF+ and BDF recordings through edfio, an optional extra.

edfio reads and writes every header field as the file holds it (the patient and recording
identification strings too), the digital samples and each signal's scaling, so the samples are
kept as the file stores them: EDF's 16-bit and BDF's 24-bit integers, in digital units (quality
options count those units); the physical values follow from each signal's ranges, recorded with
it. Signals of lower rates than the fastest are padded at their end with their last sample, and
cut back to their own length when written. EDF+ annotations are recorded in the metadata.
"""

from __future__ import annotations

import contextlib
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
        data = file.read()
        try:
            edf = (edfio.read_bdf if bdf else edfio.read_edf)(data)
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
        # The text fields as the file's bytes hold them (Latin-1 read as one character a byte): a
        # plain EDF's identification, a "°" in a unit, which edfio writes only as EDF+ in ASCII.
        raw = _raw_fields(data)
        source["annotated"] = bool(edf.annotations) or (raw is not None and len(raw[1]) < int(data[252:256]))
        if raw is not None and len(raw[1]) == len(self._signals):
            source["header"] = raw[0]
            for channel, fields in zip(source["channels"], raw[1], strict=True):
                channel["header"] = fields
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


# The text fields of the header kept as the file holds them: (offset, size) in the first 256 bytes,
# and per signal (offset in signal-header fields, size), a field for every signal in turn.
_MAIN_FIELDS = {"patient": (8, 80), "recording": (88, 80), "startdate": (168, 8), "starttime": (176, 8),
                "reserved": (192, 44)}  # fmt: skip
_MOVED_BY_A_WINDOW = ("recording", "startdate", "starttime")  # the date and time the recording starts
_SIGNAL_FIELDS = {"label": (0, 16), "transducer": (16, 80), "unit": (96, 8), "prefiltering": (136, 80),
                  "reserved": (224, 32)}  # fmt: skip
_ANNOTATIONS = ("EDF Annotations", "BDF Annotations")


def _raw_fields(data: bytes) -> tuple[dict[str, str], list[dict[str, str]]] | None:
    """The header's text fields as Latin-1 strings (each byte one character), and those of each
    data signal in their order, the annotation signals left out."""
    try:
        count = int(data[252:256].decode("latin-1"))
    except ValueError:
        return None
    fields = {name: data[at : at + size].decode("latin-1") for name, (at, size) in _MAIN_FIELDS.items()}

    def field(signal: int, name: str) -> str:
        at, size = _SIGNAL_FIELDS[name]
        start = 256 + at * count + size * signal
        return data[start : start + size].decode("latin-1")

    signals = [
        {name: field(signal, name) for name in _SIGNAL_FIELDS}
        for signal in range(count)
        if field(signal, "label").strip() not in _ANNOTATIONS
    ]
    return fields, signals


def _patched(data: bytes, fields: dict[str, Any], signals: list[dict[str, str]], *, recording: bool) -> bytes:
    """``data``, an EDF file edfio wrote, with the text fields of the file it was read from, its
    own and those of ``signals`` (one for each signal written, in order); ``recording`` whether its
    start and recording identification still hold (a window starts later, maybe on another day)."""
    out = bytearray(data)
    count = int(out[252:256].decode("latin-1"))
    for name, (at, size) in _MAIN_FIELDS.items():
        if name in fields and (recording or name not in _MOVED_BY_A_WINDOW):
            out[at : at + size] = fields[name].encode("latin-1")
    for signal, raw in enumerate(signals):
        for name, (at, size) in _SIGNAL_FIELDS.items():
            start = 256 + at * count + size * signal
            out[start : start + size] = raw[name].encode("latin-1")
    return bytes(out)


def _ascii(text: str) -> str:
    """What edfio can write of a header field; the bytes it replaces are patched back after."""
    return "".join(c if " " <= c <= "~" else "?" for c in text)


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
        if rate is None and not (self._from_edf and not source.get("channels")):  # annotations alone need none
            raise FileError("no sample rate recorded: give --rate to write an EDF file")
        self._rate = rate or 1.0
        self._file = file

    def finish(self, rows: Signal) -> None:
        if not self._from_edf:
            self._file.write(self._new_edf(rows).to_bytes())
            return
        edf, whole = self._edf_of(rows)
        data = edf.to_bytes()
        source = self._recording.source
        if "header" in source:
            data = _patched(data, source["header"], [c["header"] for c in source["channels"]], recording=whole)
        self._file.write(data)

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
                label=_ascii(c["label"]),
                transducer_type=_ascii(c["transducer"]),
                physical_dimension=_ascii(c["unit"]),
                physical_range=tuple(c["physical"]),
                digital_range=tuple(c["digital"]),
                prefiltering=_ascii(c["prefiltering"]),
            )
            for row, c in zip(rows, source["channels"], strict=True)
        ]
        offset = recording.start / self._rate
        seconds = recording.shape[-1] / self._rate
        record = float(source["record_seconds"])
        if signals and (recording.start or float(round(seconds / record) * record) != seconds):
            record = seconds  # a window need not end on a record: it is one record
        # A window keeps what starts inside it, up to its end ("Recording ends" is at the very end,
        # or past it); the whole recording keeps every annotation wherever it lies.
        longest = max((c["samples"] for c in source["channels"]), default=0)
        whole = not recording.start and recording.shape[-1] >= longest
        annotations = [
            edfio.EdfAnnotation(onset - offset, duration, _ascii(text))
            for onset, duration, text in source.get("annotations", [])
            if whole or offset <= onset <= offset + seconds
        ]
        # The identification strings as the file held them, which edfio's own fields would rebuild;
        # those of a plain EDF, which edfio cannot parse, are put back into the bytes it writes.
        patient, plus_recording = edfio.Patient(), True
        with contextlib.suppress(ValueError):
            patient = edfio.Patient._from_str(_ascii(source["patient"]))
        try:
            ours = edfio.Recording._from_str(_ascii(source["recording"]))
            with contextlib.suppress(edfio.AnonymizedDateError):
                ours.startdate  # noqa: B018 - parsed only when read
        except ValueError:
            ours, plus_recording = edfio.Recording(), False
        edf = (edfio.Bdf if format == "BDF" else edfio.Edf)(
            signals,
            patient=patient,
            recording=ours,
            data_record_duration=record if signals else None,  # edfio's own for annotations alone
            annotations=annotations if source.get("annotated", True) else None,
        )
        if source.get("start") is not None:
            start = datetime.datetime.fromisoformat(source["start"]) + datetime.timedelta(seconds=offset)
            edf.startdate, edf.starttime = start.date(), start.time()
        return edf, whole or not plus_recording

    def _new_edf(self, rows: Signal) -> Any:
        edfio = self._edfio
        signals = [
            edfio.EdfSignal(row.astype(np.float64), self._rate, label=f"channel {index}")
            for index, row in enumerate(rows)
        ]
        return edfio.Edf(signals, data_record_duration=rows.shape[-1] / self._rate if rows.size else 1.0)
