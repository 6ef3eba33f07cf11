"""CSV and other delimited text: one column a channel, one line a sample in time, an optional
header line of column names; blank lines and lines starting with # are skipped."""

from __future__ import annotations

from collections.abc import Iterator
from itertools import islice
from typing import Any, BinaryIO

import numpy as np
import numpy.typing as npt

from ...arrays import Signal
from ..errors import FileError
from ..recording import Recording, frames_of
from .options import ReadOptions, WriteOptions

DELIMITERS = (",", ";", "\t")
_PARSE_LINES = 1 << 14
_DIGITS = "%.9g"  # the codec works in float32: nine significant digits say all it restores


def _fields(line: str, delimiter: str | None) -> list[str]:
    return [field.strip() for field in line.split(delimiter)]


def _numbers(fields: list[str]) -> bool:
    try:
        for field in fields:
            float(field)
    except ValueError:
        return False
    return True


def _delimiter(line: str) -> str | None:
    return next((d for d in DELIMITERS if d in line), None)


def looks_like(head: bytes) -> bool:
    """Text with no control characters but line ends and tabs, whose first line that is neither
    blank nor a comment, or the one after it (under a header), is numbers. ``head`` may end
    inside a character or a line: they are left out."""
    try:
        text = head.decode()
    except UnicodeDecodeError as error:
        if error.start < len(head) - 3:  # more than one character cut short at the end
            return False
        text = head[: error.start].decode()
    if any(ord(character) < 32 and character not in "\t\n\r" for character in text):
        return False
    lines = text.splitlines()
    if len(lines) > 1 and not text.endswith("\n"):
        lines.pop()
    data = [line.strip() for line in lines if line.strip() and not line.lstrip().startswith("#")][:2]
    if not data:
        return False
    delimiter = _delimiter(data[0])
    return any(_numbers(_fields(line, delimiter)) for line in data)


def sample_bytes(source: dict[str, Any]) -> int | None:
    return None  # text has no sample size: the working float64's is used


class CsvSource:
    def __init__(self, file: BinaryIO, options: ReadOptions) -> None:
        self._file = file
        lines = self._lines()
        first = next(lines, None)
        if first is None:
            raise FileError("no numbers found")
        self._delimiter = _delimiter(first[1])
        names = _fields(first[1], self._delimiter)
        self._header = not _numbers(names)
        self._columns = len(names)
        rows = sum(1 for _ in lines) + (0 if self._header else 1)
        source: dict[str, Any] = {"kind": "csv", "delimiter": self._delimiter or " "}
        if self._header:
            source["columns"] = names
        shape = (rows,) if self._columns == 1 else (self._columns, rows)
        self.recording = Recording(shape, np.dtype(np.float64), source, options.rate)

    def _lines(self) -> Iterator[tuple[int, str]]:
        """(line number, text) of each line that is neither blank nor a comment."""
        self._file.seek(0)
        for number, raw in enumerate(self._file, 1):
            try:
                stripped = raw.decode().strip()
            except UnicodeDecodeError:
                raise FileError(f"line {number}: not text (not UTF-8)") from None
            if stripped and not stripped.startswith("#"):
                yield number, stripped

    def blocks(self, length: int) -> Iterator[Signal]:
        lines = self._lines()
        if self._header:
            next(lines)
        total = self.recording.shape[-1]
        for start in range(0, total, length):
            values = np.empty((min(length, total - start), self._columns))
            # parsed a slice of lines at a time: a million lines held as strings would outweigh the block
            for at in range(0, len(values), _PARSE_LINES):
                piece = list(islice(lines, min(_PARSE_LINES, len(values) - at)))
                if not piece:
                    raise FileError("changed while being read")
                values[at : at + len(piece)] = self._parse(piece)
            yield np.ascontiguousarray(values[:, 0] if self._columns == 1 else values.T)

    def close(self) -> None:
        pass

    def _parse(self, piece: list[tuple[int, str]]) -> npt.NDArray[np.float64]:
        texts = [text for _, text in piece]
        try:
            values = np.loadtxt(texts, delimiter=self._delimiter, dtype=np.float64, ndmin=2, comments=None)
        except ValueError:
            raise self._first_bad(piece) from None
        if values.shape[1] != self._columns:
            raise self._first_bad(piece)
        return values

    def _first_bad(self, block: list[tuple[int, str]]) -> FileError:
        for number, text in block:
            fields = _fields(text, self._delimiter)
            if len(fields) != self._columns:
                return FileError(f"line {number}: {len(fields)} values where the first line has {self._columns}")
            for field in fields:
                if not _numbers([field]):
                    return FileError(f"line {number}: {field!r} is not a number")
        return FileError("cannot read the numbers")


class CsvSink:
    def __init__(self, file: BinaryIO, recording: Recording, options: WriteOptions) -> None:
        self._file = file
        shape = recording.shape
        channels = shape[0] if len(shape) == 2 else 1
        if len(shape) > 2:
            raise FileError(f"a CSV file holds one column a channel, not an array of shape {shape}")
        from_csv = recording.source.get("kind") == "csv"
        delimiter = recording.source.get("delimiter") if from_csv else None
        self._delimiter = delimiter if delimiter in (*DELIMITERS, " ") else ","
        columns = recording.source.get("columns") if from_csv else None
        if isinstance(columns, list) and len(columns) == channels:
            file.write((self._delimiter.join(str(name) for name in columns) + "\n").encode())

    def write(self, block: Signal) -> None:
        np.savetxt(self._file, frames_of(block), fmt=_DIGITS, delimiter=self._delimiter)

    def close(self) -> None:
        pass
