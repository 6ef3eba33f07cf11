"""FileErrors of one file, said in one line, and the optional packages some kinds of file need."""

from __future__ import annotations

import contextlib
import importlib
import sys
from types import ModuleType

PROG = "tidewell"


class FileError(Exception):
    """One file could not be processed. ``name`` is the file the reason is about when it is not the
    input being processed (an output that exists, say)."""

    def __init__(self, reason: str, name: str | None = None) -> None:
        super().__init__(reason)
        self.reason = reason
        self.name = name


def one_line(error: BaseException) -> str:
    """The reason an exception gives, on one line; an OSError without the path it names, since the
    caller prints the name first."""
    if isinstance(error, FileError):
        text = error.reason
    elif isinstance(error, OSError) and error.strerror:
        text = error.strerror
    elif isinstance(error, (ValueError, TypeError, RuntimeError)):
        # soundfile's errors carry libsndfile's own wording apart from the file name
        text = str(getattr(error, "error_string", "") or error)
    else:
        text = f"{type(error).__name__}: {error}"
    return " ".join(text.split()) or type(error).__name__


def say(name: str, reason: str) -> None:
    with contextlib.suppress(OSError):  # stderr itself may be gone: then nobody is left to tell
        print(f"{PROG}: {name}: {reason}", file=sys.stderr)


def need(module: str, package: str, extra: str, purpose: str) -> ModuleType:
    """``module`` imported, or a FileError telling which extra installs it."""
    try:
        return importlib.import_module(module)
    except ImportError:
        raise FileError(f"{purpose} needs {package}: pip install 'tidewell[{extra}]'") from None
