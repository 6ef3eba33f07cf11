"""tidewell compress: each input into INPUT.tdw, a block at a time, coded on -T threads."""

from __future__ import annotations

import argparse
import contextlib
import os
import sys

from ..settings import Settings
from ..stream import ContainerWriter
from . import arguments, decompress
from .errors import STDIO, FileError, each
from .files import check_output, open_input, open_output
from .kinds import open_source, original_bytes
from .progress import Progress
from .recording import in_samples

SUFFIX = decompress.SUFFIX


def run(args: argparse.Namespace, parser: arguments.Parser) -> int:
    if args.decompress:
        return decompress.run(args, parser)
    arguments.check_outputs(args, parser)
    try:
        settings = arguments.settings_of(args)
    except ValueError as error:
        parser.error(str(error))
    return each(args.inputs, lambda name: compress_file(name, args, settings), debug=args.debug)


def compress_file(name: str, args: argparse.Namespace, settings: Settings) -> None:
    if name != STDIO and os.path.isdir(name):
        raise FileError("is a folder; name the files in it")
    output = args.output or (STDIO if args.stdout or name == STDIO else name + SUFFIX)
    if output == name + SUFFIX and name.endswith(SUFFIX):
        raise FileError(f"already has the {SUFFIX} suffix; not compressed again")
    check_output(output, force=args.force, source=name)
    with (
        open_input(name, seekable=True) as file,
        contextlib.closing(open_source(name, file, arguments.read_options(args))) as source,
    ):
        recording = source.recording
        with (
            open_output(output, force=args.force, seekable=False) as out,
            ContainerWriter(
                out,
                shape=recording.shape,
                dtype=recording.dtype,
                chunk_samples=settings.chunk_samples,
                options=settings.options.to_options(),
                target=in_samples(settings.target, recording.unit),
                metadata=recording.metadata(),
                fill_value=settings.fill_value if settings.fill_value is not None else recording.missing,
                engine=settings.engine,
                threads=args.threads,
            ) as writer,
            Progress(name, recording.samples, enabled=not args.quiet) as progress,
        ):
            for block in source.blocks(settings.chunk_samples):
                writer.write_block(block)
                progress.advance(block.size)
    if args.verbose:
        original = original_bytes(recording)
        cost = (
            f"{original / writer.size:.2f}:1, {8 * writer.size / recording.samples:.3f} bits/sample"
            if original
            else "no samples"
        )
        print(f"{name}: {cost} -> {output}", file=sys.stderr)
