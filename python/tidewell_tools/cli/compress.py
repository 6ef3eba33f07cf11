"""Compressing files into containers and restoring them, a block at a time, the coding spread
over worker processes when asked."""

from __future__ import annotations

import argparse
import multiprocessing
import signal
import sys
from collections import deque
from collections.abc import Iterable, Iterator
from concurrent.futures import Future, ProcessPoolExecutor
from contextlib import contextmanager
from typing import BinaryIO, cast

import tidewell

from ..arrays import Signal
from ..container import BARE_MAGIC, encode_block
from ..settings import Settings
from ..stream import ContainerReader, ContainerWriter
from .arguments import read_options, write_options
from .errors import FileError
from .files import STDIO, check_output, open_input, open_output
from .kinds import SUFFIXES, is_binary_sink, is_seekable_sink, open_sink, open_source, sample_bytes
from .recording import Layout
from .progress import Progress

SUFFIX = ".tdw"
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def _worker_signals() -> None:
    # Ctrl-C reaches the whole process group: the main process alone winds the work down. A worker
    # has no files of its own to clean up, so other signals may simply end it.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    for number in STOP_SIGNALS[1:]:
        signal.signal(number, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, STOP_SIGNALS)  # held back while it was forked


@contextmanager
def workers(processes: int) -> Iterator[ProcessPoolExecutor | None]:
    """A pool of ``processes`` for coding blocks, or None to code them in this one."""
    if processes == 1:
        yield None
        return
    # Forked workers start at once on the first submit, before the pool has threads of its own,
    # and need nothing rebuilt by name, so stopping early cannot strand one half started.
    pool = ProcessPoolExecutor(processes, multiprocessing.get_context("fork"), initializer=_worker_signals)
    try:
        yield pool
    finally:
        pool.shutdown(wait=True, cancel_futures=True)


def coded(
    blocks: Iterable[Signal], length: int, settings: Settings, pool: ProcessPoolExecutor | None, depth: int
) -> Iterator[tuple[bytes, int]]:
    """The frames of each block, in order, with the samples it held. With a pool, a few blocks
    are coded at once and at most one more waits, so memory stays bounded by a few blocks."""
    if pool is None:
        for index, block in enumerate(blocks):
            yield encode_block(block, index, length, settings), block.size
        return
    pending: deque[tuple[Future[bytes], int]] = deque()
    try:
        for index, block in enumerate(blocks):
            pending.append((_submit(pool, block, index, length, settings), block.size))
            if len(pending) > depth:
                future, size = pending.popleft()
                yield future.result(), size
        while pending:
            future, size = pending.popleft()
            yield future.result(), size
    finally:
        for future, _ in pending:
            future.cancel()


def _submit(pool: ProcessPoolExecutor, block: Signal, index: int, length: int, settings: Settings) -> Future[bytes]:
    # The first submit forks the workers; a signal taken in the middle of that could be swallowed by
    # another library's fork hook. Held back until the submit returns, it is acted on then.
    held = signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)
    try:
        return pool.submit(encode_block, block, index, length, settings)
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)


def compress_file(
    name: str, args: argparse.Namespace, settings: Settings, pool: ProcessPoolExecutor | None, processes: int
) -> None:
    output = args.output or (STDIO if args.stdout or name == STDIO else name + SUFFIX)
    if output == name + SUFFIX and name.endswith(SUFFIX):
        raise FileError(f"already has the {SUFFIX} suffix; not compressed again")
    check_output(output, force=args.force, source=name)
    with open_input(name, seekable=True) as file:
        source = open_source(name, file, read_options(args))
        layout = source.layout
        with open_output(output, force=args.force, seekable=False) as out:
            writer = ContainerWriter(
                out,
                shape=layout.shape,
                dtype=layout.dtype,
                chunk_samples=settings.chunk_samples,
                options=settings.options.to_options(),
                target=settings.target,
                metadata=layout.metadata(),
            )
            written = out.tell() if out.seekable() else 0
            with Progress(name, layout.samples, enabled=not args.quiet) as progress:
                blocks = source.blocks(settings.chunk_samples)
                for frames, samples in coded(blocks, layout.shape[-1], settings, pool, processes):
                    writer.write_frames(frames)
                    written += len(frames)
                    progress.advance(samples)
            writer.close()
    if args.verbose:
        original = layout.samples * sample_bytes(layout.source, layout.dtype)
        cost = (
            f"{original / written:.2f}:1, {8 * written / layout.samples:.3f} bits/sample" if original else "no samples"
        )
        print(f"{name}: {cost} -> {output}", file=sys.stderr)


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


def open_container(file: BinaryIO) -> tuple[Layout, Iterator[Signal]]:
    """The layout of a container (or bare buffer) and its blocks, decoded one at a time."""
    head = file.read(len(BARE_MAGIC))
    if head == BARE_MAGIC:
        samples = tidewell.decompress_signal(head + file.read())
        return Layout(samples.shape, samples.dtype), iter([samples])
    reader = ContainerReader(cast(BinaryIO, _Prefixed(head, file)))
    return Layout.stored(reader.shape, reader.dtype, reader.metadata), iter(reader)


def restored_name(name: str, source: dict[str, object]) -> str:
    """``name`` without .tdw; with .npy added when neither the rest nor the metadata says a kind."""
    stem = name[: -len(SUFFIX)]
    known = any(stem.lower().endswith(suffix) for suffix in SUFFIXES) or source.get("kind") is not None
    return stem if known else stem + ".npy"


def decompress_file(name: str, args: argparse.Namespace) -> None:
    if not (args.output or args.stdout or name == STDIO or (name.endswith(SUFFIX) and name != SUFFIX)):
        raise FileError(f"unknown suffix (not {SUFFIX}); name the output with -o")
    with open_input(name, seekable=False) as file:
        layout, blocks = open_container(file)
        output = args.output or (STDIO if args.stdout or name == STDIO else restored_name(name, layout.source))
        check_output(output, force=args.force, source=name)
        seekable = is_seekable_sink(output, layout.source)
        binary = is_binary_sink(output, layout.source)
        with open_output(output, force=args.force, seekable=seekable, binary=binary) as out:
            sink = open_sink(output, out, layout, write_options(args))
            with Progress(name, layout.samples, enabled=not args.quiet) as progress:
                for block in blocks:
                    sink.write(block)
                    progress.advance(block.size)
            sink.close()
    if args.verbose:
        shape = " x ".join(f"{n:,}" for n in layout.shape)
        print(f"{name}: {shape} samples -> {output}", file=sys.stderr)
