"""What the command says when something fails: one line on stderr naming the file, the reason
taken from the kind of error. An error of the data, the settings or the files is expected and
said plainly; anything else is a fault of the command itself, said as one, with the traceback
behind --debug."""

from __future__ import annotations

import contextlib
import importlib
import sys
import traceback
from collections.abc import Callable, Sequence
from types import ModuleType

from ..errors import OutOfReachError, TidewellError

PROG = "tidewell"
STDIO = "-"
PACKAGE = __name__.rsplit(".", 2)[0]  # tidewell_tools
COMMAND = __name__.rsplit(".", 1)[0]  # tidewell_tools.cli


class FileError(Exception):
    """One file could not be processed. ``name`` is the file the reason is about when it is not the
    input being processed (an output that exists, say)."""

    def __init__(self, reason: str, name: str | None = None) -> None:
        super().__init__(reason)
        self.reason = reason
        self.name = name


# Hints added to what the package says, per kind of error.
HINTS: tuple[tuple[type[BaseException], str], ...] = (
    (OutOfReachError, "; tidewell report shows what each setting reaches"),
    (MemoryError, " (out of memory: a smaller --chunk needs less)"),
)


def reason(error: BaseException) -> str | None:
    """The one line an expected error gives, or None for a fault of the command itself."""
    if isinstance(error, FileError):
        text = error.reason
    elif isinstance(error, OSError) and error.strerror:
        text = error.strerror  # the caller names the file first
    elif isinstance(error, (TidewellError, MemoryError)) or _raised_by_the_package(error):
        text = str(error) or type(error).__name__
        text += next((hint for kind, hint in HINTS if isinstance(error, kind)), "")
    else:
        return None
    return " ".join(text.split())


def _raised_by_the_package(error: BaseException) -> bool:
    # Until every error of the package has its TidewellError class, a plain ValueError that the
    # package (not the command) raised is about the data or the settings.
    if not isinstance(error, ValueError):
        return False
    innermost = error.__traceback__
    while innermost is not None and innermost.tb_next is not None:
        innermost = innermost.tb_next
    module = str(innermost.tb_frame.f_globals.get("__name__", "")) if innermost is not None else ""
    return module.startswith(PACKAGE + ".") and not module.startswith(COMMAND + ".")


def say(name: str, text: str) -> None:
    with contextlib.suppress(OSError):  # stderr itself may be gone: then nobody is left to tell
        print(f"{PROG}: {name}: {text}", file=sys.stderr)


def warn(name: str, text: str) -> None:
    say(name, "warning: " + text)


def report_failure(name: str, error: BaseException, *, debug: bool) -> None:
    """One line for ``error`` met while processing ``name``; with ``debug``, its traceback first."""
    where = error.name if isinstance(error, FileError) and error.name else name
    if debug:
        traceback.print_exception(error)
    said = reason(error)
    if said is None:
        said = f"internal error: {type(error).__name__}: {error}".rstrip(": ")
        if not debug:
            said += f" (a fault of {PROG} itself; --debug shows where)"
    say("stdin" if where == STDIO else where, said)


def each(names: Sequence[str], action: Callable[[str], None], *, debug: bool) -> int:
    """``action`` on every name: 0 when all went well, 1 when any failed (each said in one line)."""
    status = 0
    for name in names:
        try:
            action(name)
        except BrokenPipeError:  # the reader of our output left, as `| head` does: nothing to say
            status = 1
        except Exception as error:
            report_failure(name, error, debug=debug)
            status = 1
    return status


def need(module: str, package: str, extra: str, purpose: str) -> ModuleType:
    """``module`` imported, or a FileError telling which extra installs it."""
    try:
        return importlib.import_module(module)
    except ImportError:
        raise FileError(f"{purpose} needs {package}: pip install 'tidewell[{extra}]'") from None
