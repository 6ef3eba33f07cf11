"""Where bytes come from and where they go: named files, stdin and stdout. An output appears whole
under its name or not at all, and an input is only ever read."""

from __future__ import annotations

import contextlib
import fcntl
import io
import os
import shutil
import stat
import sys
import tempfile
from collections.abc import Iterator
from contextlib import contextmanager
from pathlib import Path
from typing import TYPE_CHECKING, BinaryIO, cast

from .errors import STDIO, FileError

if TYPE_CHECKING:
    from typing_extensions import Buffer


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
        if binary and not force and sys.stdout.isatty():
            raise FileError("binary data not written to a terminal (-f forces it)", "stdout")
        with _stdout() as stdout:
            if seekable:
                with tempfile.TemporaryFile() as spool:
                    yield spool
                    spool.seek(0)
                    shutil.copyfileobj(spool, stdout)
            else:
                yield stdout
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


class _AllOrError(io.RawIOBase):
    """A descriptor written in full or not at all: Python's own stdout takes a short write (the
    disk filled up part way) as done, and the rest would be lost without a word."""

    def __init__(self, handle: int) -> None:
        super().__init__()
        self._handle = handle

    def writable(self) -> bool:
        return True

    def write(self, data: Buffer) -> int:
        view = memoryview(data).cast("B")
        done = 0
        while done < len(view):
            done += os.write(self._handle, view[done:])  # the call after a short one says why
        return done


@contextmanager
def _stdout() -> Iterator[BinaryIO]:
    """Stdout, written in full or failing with the system's reason. When it is a regular file
    (``> out.tdw``), a failure cuts it back to where we started, so no partial output is left
    under the name the shell gave it."""
    sys.stdout.flush()
    handle = sys.stdout.fileno()
    status = os.fstat(handle)
    appends = fcntl.fcntl(handle, fcntl.F_GETFL) & os.O_APPEND
    start = os.lseek(handle, 0, os.SEEK_CUR) if stat.S_ISREG(status.st_mode) and not appends else None
    out = io.BufferedWriter(_AllOrError(handle))
    try:
        yield cast(BinaryIO, out)
        out.flush()
    except BaseException:
        with contextlib.suppress(OSError, ValueError):
            out.detach()  # what it still holds goes nowhere
        if start is not None:
            with contextlib.suppress(OSError):
                os.ftruncate(handle, start)
                os.lseek(handle, start, os.SEEK_SET)
        raise


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask
