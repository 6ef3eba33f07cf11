"""The ``tidewell`` command: compress, decompress, inspect and compare recordings from the shell.

    tidewell compress --max-error 5e-4 take1.wav take2.wav     # take1.wav.tdw, take2.wav.tdw
    tidewell decompress take1.wav.tdw -o restored.wav
    tidewell info take1.wav.tdw
    tidewell report take1.wav --snr 40,60,80 --plot take1.png

Exit status: 0 on success, 1 when a file failed (the others are still processed), 2 for a usage
error; 128 + the signal's number when stopped by Ctrl-C (130), SIGTERM or SIGHUP, with no temporary
file left behind. Every error is one line on stderr naming the file; an error that is a fault of
the command itself says so, and --debug shows its traceback.
"""

from __future__ import annotations

import argparse
import contextlib
import os
import signal
import sys
from collections.abc import Callable, Sequence

from . import arguments, compress, decompress, info, report
from .errors import PROG, report_failure

COMMANDS: dict[str, Callable[[argparse.Namespace, arguments.Parser], int]] = {
    "compress": compress.run,
    "decompress": decompress.run,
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
    parser = arguments.build()
    args = parser.parse_args(argv)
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
    with contextlib.suppress(OSError):
        print(
            f"{PROG}: " + ("interrupted" if stopped == signal.SIGINT else f"stopped by {stopped.name}"), file=sys.stderr
        )
    return 128 + stopped


def _quiet_broken_stdout() -> None:
    """After a reader of stdout went away, let the interpreter's last flush go nowhere quietly."""
    try:
        sys.stdout.flush()
    except BrokenPipeError:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
