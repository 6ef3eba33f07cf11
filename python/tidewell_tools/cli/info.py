"""tidewell info: what containers hold, read from their headers and frame records without
decoding, and whether every checksum holds."""

from __future__ import annotations

import argparse
import contextlib
import json
import mmap
import struct
import sys
from collections import Counter
from collections.abc import Iterator
from contextlib import contextmanager
from typing import Any

import numpy as np

from .. import _core
from ..container import BARE_MAGIC, ContainerInfo, decode, describe
from . import arguments
from .decompress import check_magic
from .errors import STDIO, FileError, each
from .kinds import original_bytes
from .recording import Recording

BARE_HEADER = struct.Struct("<4s2s2s4sBBBxI12xIf12x")  # the 52 bytes that start a bare buffer
BARE_CODERS = {code: name for name, code in _core.CODERS.items() if name != "auto"}


def run(args: argparse.Namespace, parser: arguments.Parser) -> int:
    def show(name: str) -> None:
        fields, sound = summary(name)
        print(as_json(name, fields) if args.json else text(name, fields), flush=True)
        if not sound:
            raise FileError(fields.get("checksums") or fields.get("decodes") or "damaged")

    return each(args.inputs, show, debug=args.debug)


@contextmanager
def _contents(name: str) -> Iterator[memoryview]:
    """The whole file, mapped rather than read where it can be."""
    if name == STDIO:
        yield memoryview(sys.stdin.buffer.read())
        return
    with open(name, "rb") as file:
        try:
            mapped = mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
        except ValueError:  # an empty file cannot be mapped
            yield memoryview(b"")
            return
        view = memoryview(mapped)
        try:
            yield view
        finally:
            # An error on the way out may still hold views of the map in its traceback: the map is
            # then closed when they go, and the error is the one told, not the close's.
            with contextlib.suppress(BufferError):
                view.release()
                mapped.close()


def summary(name: str) -> tuple[dict[str, Any], bool]:
    """What ``name`` holds, and whether it is sound."""
    with _contents(name) as data:
        check_magic(data[:4096].tobytes())
        if data[: len(BARE_MAGIC)] == BARE_MAGIC:
            return _bare(data)
        try:
            info, problem = describe(data), None
        except ValueError as error:
            problem = str(error)
            info = describe(data, verify=False)  # the structure may hold where a checksum does not
        return _container(info, problem), problem is None


def _container(info: ContainerInfo, problem: str | None) -> dict[str, Any]:
    recording = Recording.stored(info.shape, info.dtype, info.metadata)
    samples = recording.samples
    original = original_bytes(recording)
    # Only wavelet chunks have a method, coder and multiplier.
    wavelet = [chunk for chunk in info.chunks if chunk.engine == "wavelet"]
    multipliers = [chunk.multiplier for chunk in wavelet if chunk.multiplier is not None]
    return {
        "kind": "container",
        "dtype": info.dtype.name,
        "shape": list(info.shape),
        "rate_hz": recording.rate,
        "seconds": info.shape[-1] / recording.rate if recording.rate else None,
        "source": recording.source,
        "metadata": info.metadata,
        "target": None if info.target is None else {"kind": info.target.kind, "value": info.target.value},
        "chunk_samples": info.chunk_samples,
        "chunks": len(info.chunks),
        "engines": dict(Counter(chunk.engine for chunk in info.chunks)),
        "methods": dict(Counter(chunk.method for chunk in wavelet)),
        "cutoffs": dict(Counter(chunk.cutoff for chunk in wavelet)),
        "coders": dict(Counter(chunk.coder for chunk in wavelet)),
        "multipliers": [min(multipliers), float(np.median(multipliers)), max(multipliers)] if multipliers else [],
        "lattices": dict(Counter(chunk.lattice for chunk in info.chunks if chunk.lattice is not None)),
        "size": info.size,
        "original_size": original,
        "ratio": original / info.size,
        "bits_per_sample": 8 * info.size / samples if samples else None,
        "gap_samples": sum(chunk.gaps for chunk in info.chunks),
        "gap_runs": sum(chunk.gap_runs for chunk in info.chunks),
        "sentinels": {
            str(value): sum(chunk.sentinels for chunk in info.chunks if chunk.sentinel == value)
            for value in dict.fromkeys(chunk.sentinel for chunk in info.chunks if chunk.sentinel is not None)
        },
        "checksums": "ok" if problem is None else problem,
    }


def _bare(data: memoryview) -> tuple[dict[str, Any], bool]:
    if len(data) < BARE_HEADER.size:
        raise FileError("cut short: not even a whole tidewell header")
    _, _, _, method, levels, scale, coder, samples, payload, multiplier = BARE_HEADER.unpack_from(data)
    try:
        decode(data)
        problem = None
    except ValueError as error:
        problem = str(error)
    fields = {
        "kind": "bare buffer",
        "dtype": "float32",
        "shape": [samples],
        "method": method.decode("ascii", "replace"),
        "levels": levels,
        "scale": scale,
        "coder": BARE_CODERS.get(coder, str(coder)),
        "multiplier": multiplier,
        "payload": payload,
        "size": len(data),
        "ratio": 4 * samples / len(data),
        "bits_per_sample": 8 * len(data) / samples if samples else None,
        "decodes": "ok" if problem is None else problem,
    }
    return fields, problem is None


def _counts(counts: dict[str, int]) -> str:
    return ", ".join(f"{name} x{count}" for name, count in counts.items()) or "-"


def _duration(seconds: float) -> str:
    minutes, rest = divmod(seconds, 60.0)
    return f"{int(minutes)}:{rest:06.3f}" if minutes else f"{rest:.3f} s"


def text(name: str, fields: dict[str, Any]) -> str:
    """The summary as aligned lines for people."""
    shape = " x ".join(f"{n:,}" for n in fields["shape"])
    size = f"{fields['size']:,} bytes, {fields['ratio']:.2f}:1"
    if fields["bits_per_sample"] is not None:
        size += f", {fields['bits_per_sample']:.3f} bits/sample"
    if fields["kind"] == "bare buffer":
        rows = [
            ("holds", f"a bare tidewell buffer of {shape} float32 samples"),
            ("coding", f"{fields['method']}, {fields['levels']} levels, scale {fields['scale']}, {fields['coder']}"),
            ("multiplier", f"{fields['multiplier']:.6g}"),
            ("size", size + " (against float32)"),
            ("decodes", fields["decodes"]),
        ]
    else:
        held = f"{shape} {fields['dtype']}"
        if fields["rate_hz"]:
            held += f", {_duration(fields['seconds'])} at {fields['rate_hz']:g} Hz"
        source = fields["source"]
        target = fields["target"]
        coding = f"{target['kind']} {target['value']:g}" if target else "no target"
        kept = " ".join(str(source[key]) for key in ("format", "subtype", "dtype") if key in source)
        gaps = "none"
        if fields["gap_samples"]:
            gaps = f"{fields['gap_samples']:,} samples in {fields['gap_runs']:,} runs"
        kept_exact = [f"{count:,} samples of {value} kept exactly" for value, count in fields["sentinels"].items()]
        if kept_exact:  # values far outside the rest, repeated: missing samples nobody declared
            gaps = "; ".join(([] if gaps == "none" else [gaps]) + kept_exact)
        rows = [
            ("holds", held),
            ("source", f"{source.get('kind', 'unknown')} {kept}".strip()),
            ("target", coding),
            ("chunks", f"{fields['chunks']:,} of up to {fields['chunk_samples']:,} samples"),
            ("engines", _counts(fields["engines"])),
            *_wavelet_rows(fields),
            *([("lattices", _counts(fields["lattices"]))] if fields["lattices"] else []),
            ("size", size + f" against {fields['original_size']:,} bytes"),
            ("gaps", gaps),
            ("checksums", "all hold" if fields["checksums"] == "ok" else "FAILED: " + fields["checksums"]),
        ]
    return "\n".join([name] + [f"  {label:<12}{value}" for label, value in rows])


def _wavelet_rows(fields: dict[str, Any]) -> list[tuple[str, str]]:
    """How the wavelet chunks were coded, if there are any."""
    if not fields["multipliers"]:
        return []
    low, median, high = fields["multipliers"]
    return [
        ("methods", _counts(fields["methods"]) + "; cutoff " + _counts(fields["cutoffs"])),
        ("coders", _counts(fields["coders"])),
        ("multipliers", f"{low:.6g} to {high:.6g}, median {median:.6g}"),
    ]


def as_json(name: str, fields: dict[str, Any]) -> str:
    return json.dumps({"file": name, **fields}, ensure_ascii=False)
