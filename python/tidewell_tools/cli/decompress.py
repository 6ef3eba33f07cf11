"""tidewell decompress: each FILE.tdw (or bare tidewell buffer) back into a file of the kind it was
made from, or of the kind the output's name asks for, a block at a time, decoded on -T threads."""

from __future__ import annotations

import argparse
import contextlib
import math
import os
import sys
from collections.abc import Callable, Generator, Sequence
from typing import BinaryIO, cast

from ..arrays import Signal
from ..container import BARE_MAGIC, CONTAINER_MAGIC, decode
from ..stream import ContainerReader
from ..windows import in_file
from . import arguments
from .errors import STDIO, FileError, each
from .files import check_output, open_input, open_output
from .kinds import BY_SUFFIX, guess, open_sink, output_kind
from .progress import Progress
from .recording import Recording

SUFFIX = ".tdw"


def run(args: argparse.Namespace, parser: arguments.Parser) -> int:
    arguments.check_outputs(args, parser)
    return each(args.inputs, lambda name: decompress_file(name, args), debug=args.debug)


def test(args: argparse.Namespace, parser: arguments.Parser) -> int:
    return each(args.inputs, lambda name: test_file(name, args), debug=args.debug)


def test_file(name: str, args: argparse.Namespace) -> None:
    """Every frame of ``name`` read, checked and decoded, as a restore would, and nothing written."""
    _not_a_folder(name)
    with open_input(name, seekable=False) as file:
        recording, blocks = open_container(file, args.threads)
        with contextlib.closing(blocks), Progress(name, recording.samples, enabled=not args.quiet) as progress:
            for block in blocks:
                progress.advance(block.size)
    if args.verbose:
        print(f"{name}: OK", file=sys.stderr)


def _not_a_folder(name: str) -> None:
    if name != STDIO and os.path.isdir(name):
        raise FileError(f"is a folder; name the files in it ({os.path.join(name, '*' + SUFFIX)})")


def check_magic(head: bytes) -> None:
    """A FileError unless ``head``, a file's first bytes, can start a container or a bare buffer:
    a foreign file is said to be one, whatever it would fail on further in."""
    if not head:
        raise FileError("empty: not a tidewell container")
    magic = head[: len(CONTAINER_MAGIC)]
    if not (CONTAINER_MAGIC.startswith(magic) or BARE_MAGIC.startswith(magic)):
        kind = guess(head)
        looks = f": it looks like {kind.title}, which tidewell compress codes" if kind else ""
        raise FileError("not a tidewell container" + looks)


class _Prefixed:
    """A stream with its first bytes already read: they are served again before the rest."""

    def __init__(self, head: bytes, rest: BinaryIO) -> None:
        self._head = head
        self._rest = rest

    def read(self, size: int = -1) -> bytes:
        if not self._head:
            return self._rest.read(size)
        if size < 0:
            part, self._head = self._head + self._rest.read(), b""
            return part
        part, self._head = self._head[:size], self._head[size:]
        return part


def open_container(file: BinaryIO, threads: int) -> tuple[Recording, Generator[Signal, None, None]]:
    """The recording a container (or bare buffer) holds and its blocks, decoded as they are read."""
    head = file.read(4096)  # enough to say what a foreign file is
    check_magic(head)
    if head.startswith(BARE_MAGIC):
        samples = decode(head + file.read())
        return Recording(samples.shape, samples.dtype), (block for block in [samples])
    reader = ContainerReader(cast(BinaryIO, _Prefixed(head, file)), threads=threads)
    return Recording.stored(reader.shape, reader.dtype, reader.metadata), (block for block in reader)


def open_window(
    file: BinaryIO, window: arguments.Window, threads: int
) -> tuple[Recording, Generator[Signal, None, None]]:
    """The part of the recording that ``window`` asks for, and its blocks, read from the chunks
    that hold them alone (a chunk at a time, in pieces that end where chunks end)."""
    handle = file.fileno()
    head = os.pread(handle, 4096, 0)
    check_magic(head)
    read: Callable[[Sequence[int], int, int], Signal]
    if head.startswith(BARE_MAGIC):
        samples = decode(file.read())
        stored, piece = Recording(samples.shape, samples.dtype), max(samples.size, 1)

        def read_bare(rows: Sequence[int], start: int, stop: int) -> Signal:
            return samples[None, start:stop][[0] * len(rows)]

        read = read_bare
    else:
        box = in_file(handle, threads=threads)
        stored, piece, read = Recording.stored(box.shape, box.dtype, box.metadata), box.chunk_samples, box.read
    start, stop = _samples(window, stored)
    rows = window.rows
    for row in rows or []:
        if row >= stored.channels:
            raise FileError(f"--channels {row}: the recording has {stored.channels} (0 to {stored.channels - 1})")
    recording = stored.window(rows, start, stop)
    taken = rows if rows is not None else range(stored.channels)

    def blocks() -> Generator[Signal, None, None]:
        at = start
        while at < stop:
            end = min((at // piece + 1) * piece, stop)
            yield read(taken, at, end).reshape(*recording.shape[:-1], end - at)
            at = end

    return recording, blocks()


def _samples(window: arguments.Window, recording: Recording) -> tuple[int, int]:
    """The samples [start, stop) of a window given in seconds (when the rate is known) or samples."""
    length, rate = recording.shape[-1], recording.rate

    def sample(value: float | None, default: int) -> int:
        if value is None:
            return default
        if rate is None and value != int(value):
            raise FileError(f"no sample rate recorded: --start and --stop count samples, not {value:g}")
        # the first sample at or after the time, where a product like 0.1 x 1000 comes out a hair over
        return min(math.ceil(round(value * rate, 6)) if rate is not None else int(value), length)

    start, stop = sample(window.start, 0), sample(window.stop, length)
    if start >= stop:
        span = f"{length / rate:g} s" if rate is not None else f"{length} samples"
        raise FileError(f"the window holds no samples of a recording of {span}")
    return start, stop


def restored_name(name: str, source: dict[str, object]) -> str:
    """``name`` without .tdw; with .npy added when neither the rest nor the metadata says a kind."""
    stem = name[: -len(SUFFIX)]
    known = any(stem.lower().endswith(suffix) for suffix in BY_SUFFIX) or source.get("kind") is not None
    return stem if known else stem + ".npy"


def decompress_file(name: str, args: argparse.Namespace) -> None:
    _not_a_folder(name)
    if not (args.output or args.stdout or name == STDIO or (name.endswith(SUFFIX) and name != SUFFIX)):
        raise FileError(f"unknown suffix (not {SUFFIX}); name the output with -o")
    window = arguments.window_of(args)
    with open_input(name, seekable=window is not None) as file:
        recording, blocks = (
            open_container(file, args.threads) if window is None else open_window(file, window, args.threads)
        )
        output = args.output or (STDIO if args.stdout or name == STDIO else restored_name(name, recording.source))
        check_output(output, force=args.force, source=name)
        kind = output_kind(output, recording.source)
        with (
            open_output(output, force=args.force, seekable=kind.writes_by_seeking, binary=kind.binary) as out,
            contextlib.closing(blocks),
            contextlib.closing(open_sink(output, out, recording, arguments.write_options(args))) as sink,
            Progress(name, recording.samples, enabled=not args.quiet) as progress,
        ):
            for block in blocks:
                sink.write(block)
                progress.advance(block.size)
    if args.verbose:
        shape = " x ".join(f"{n:,}" for n in recording.shape)
        print(f"{name}: {shape} samples -> {output}", file=sys.stderr)
