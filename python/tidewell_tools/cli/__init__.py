"""The ``tidewell`` command: compress, decompress, inspect and compare recordings from the shell.

    tidewell compress --max-error 5e-4 take1.wav take2.wav     # take1.wav.tdw, take2.wav.tdw
    tidewell decompress take1.wav.tdw -o restored.wav
    tidewell info take1.wav.tdw
    tidewell test take1.wav.tdw                                 # checksums and a whole decode, nothing written
    tidewell report take1.wav --snr 40,60,80 --plot take1.png

Exit status: 0 on success, 1 when a file failed (the others are still processed), 2 for a usage
error; 128 + the signal's number when stopped by Ctrl-C (130), SIGTERM or SIGHUP, with no temporary
file left behind. Every error is one line on stderr naming the file; an error that is a fault of
the command itself says so, and --debug shows its traceback.
"""

from __future__ import annotations

import os
import signal


def _interrupted_while_loading(number: int, _: object) -> None:
    # Nothing is open yet: say it as main() would and go, without a traceback from inside an import.
    os.write(2, b"tidewell: interrupted\n")
    os._exit(128 + number)


try:  # NumPy and the codec take a while to load; a Ctrl-C meanwhile is still one line
    _loading_handler = signal.signal(signal.SIGINT, _interrupted_while_loading)
except ValueError:  # imported off the main thread, where no handler can be set
    _loading_handler = None

import argparse  # noqa: E402
import contextlib  # noqa: E402
import difflib  # noqa: E402
import sys  # noqa: E402
from collections.abc import Callable, Sequence  # noqa: E402

from . import arguments, compress, decompress, info, report  # noqa: E402
from .errors import PROG, report_failure  # noqa: E402

if _loading_handler is not None:
    signal.signal(signal.SIGINT, _loading_handler)

COMMANDS: dict[str, Callable[[argparse.Namespace, arguments.Parser], int]] = {
    "compress": compress.run,
    "decompress": decompress.run,
    "test": decompress.test,
    "info": info.run,
    "report": report.run,
}
STOP_SIGNALS = (signal.SIGTERM, signal.SIGHUP)  # and SIGINT, which Python raises as KeyboardInterrupt


class Stopped(BaseException):
    """A signal asked us to stop: raised where the program is, so that every temporary file is removed."""

    def __init__(self, number: int) -> None:
        super().__init__(number)
        self.number = number


def _stop(number: int, _: object) -> None:
    raise Stopped(number)


def main(argv: Sequence[str] | None = None) -> int:
    try:
        parser = arguments.build()
        args = parser.parse_args(_implied(list(sys.argv[1:] if argv is None else argv)))
    except KeyboardInterrupt:
        return _stopped(signal.SIGINT)
    for number in STOP_SIGNALS:
        signal.signal(number, _stop)
    try:
        return COMMANDS[args.command](args, parser)
    except KeyboardInterrupt:
        stopped = signal.SIGINT
    except Stopped as stop:
        stopped = signal.Signals(stop.number)
    except Exception as error:  # outside any one file: the command's own fault
        report_failure(args.command, error, debug=args.debug)
        return 1
    finally:
        _quiet_broken_stdout()
    return _stopped(stopped)


def _stopped(stopped: signal.Signals) -> int:
    with contextlib.suppress(OSError):
        print(
            f"{PROG}: " + ("interrupted" if stopped == signal.SIGINT else f"stopped by {stopped.name}"), file=sys.stderr
        )
    return 128 + stopped


# Short options that take no value, as they come together in one word (-dc, -tv).
_FLAGS = set("cdfkqtv")


def _implied(argv: list[str]) -> list[str]:
    """The command line with its command, where it was left out as gzip and xz users leave it:
    ``tidewell FILE`` compresses, ``tidewell -d FILE`` restores, ``tidewell -t FILE`` tests. A word
    that is neither a command nor a file but resembles a command is left for the parser to answer
    (``compres``: did you mean compress?)."""
    at = 0
    while at < len(argv) and argv[at] == "--debug":
        at += 1
    if at == len(argv):
        return argv
    first = argv[at]
    if first in COMMANDS or first in ("-h", "--help", "--version"):
        return argv
    if not first.startswith("-") and not os.path.lexists(first) and difflib.get_close_matches(first, COMMANDS, n=1):
        return argv
    given = set(argv[at : argv.index("--")] if "--" in argv else argv[at:])
    clusters = {letter for word in given if word[:1] == "-" and word[1:2].isalpha() and set(word[1:]) <= _FLAGS
                for letter in word[1:]}  # fmt: skip
    if "t" in clusters or "--test" in given:
        return [*argv[:at], "test", *argv[at:]]
    return [*argv[:at], "compress", *argv[at:]]


def _quiet_broken_stdout() -> None:
    """After a reader of stdout went away, let the interpreter's last flush go nowhere quietly."""
    try:
        sys.stdout.flush()
    except BrokenPipeError:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
