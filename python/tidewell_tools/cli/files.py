"""Where bytes come from and where they go: named files, stdin and stdout. An output appears whole
under its name or not at all, and an input is only ever read."""

from __future__ import annotations

import contextlib
import os
import shutil
import sys
import tempfile
from collections.abc import Iterator
from contextlib import contextmanager
from pathlib import Path
from typing import BinaryIO

from .errors import STDIO, FileError


@contextmanager
def open_input(name: str, *, seekable: bool) -> Iterator[BinaryIO]:
    """The file ``name``, or stdin for "-". Readers that seek or read twice get stdin copied to an
    anonymous temporary file first, so memory stays bounded whatever arrives."""
    if name != STDIO:
        with open(name, "rb") as file:
            yield file
        return
    stdin = sys.stdin.buffer
    if not seekable:
        yield stdin
        return
    with tempfile.TemporaryFile() as spool:
        shutil.copyfileobj(stdin, spool)
        spool.seek(0)
        yield spool


def check_output(name: str, *, force: bool, source: str | None = None) -> None:
    """Refuse before any work an output that exists (without ``force``), is a folder, or is the input."""
    if name == STDIO or not os.path.lexists(name):
        return
    if os.path.isdir(name):
        raise FileError("is a folder, not overwritten", name)
    if source is not None and source != STDIO and os.path.exists(source) and os.path.samefile(name, source):
        raise FileError("is the input; choose another output name", name)
    if not force:
        raise FileError("already exists; not overwritten (-f overwrites)", name)


@contextmanager
def open_output(name: str, *, force: bool, seekable: bool, binary: bool = True) -> Iterator[BinaryIO]:
    """A file to write ``name`` through: a temporary file beside it, renamed to ``name`` when the
    block ends normally and removed otherwise. For "-", stdout itself, or, for writers that seek,
    a temporary file copied to stdout at the end."""
    if name == STDIO:
        stdout = sys.stdout.buffer
        if binary and not force and stdout.isatty():
            raise FileError("binary data not written to a terminal (-f forces it)", "stdout")
        if seekable:
            with tempfile.TemporaryFile() as spool:
                yield spool
                spool.seek(0)
                shutil.copyfileobj(spool, stdout)
        else:
            yield stdout
        stdout.flush()
        return
    path = Path(name)
    try:
        handle, temporary = tempfile.mkstemp(dir=path.parent, prefix=f".{path.name}.", suffix=".part")
    except OSError as error:
        raise FileError(f"cannot write in {path.parent}: {error.strerror}", name) from None
    try:
        with os.fdopen(handle, "w+b") as file:
            yield file
        os.chmod(temporary, 0o666 & ~_umask())
        os.replace(temporary, path)
    except BaseException:
        with contextlib.suppress(FileNotFoundError):  # a signal may come just after the rename
            os.unlink(temporary)
        raise


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask
