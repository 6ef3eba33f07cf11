"""The ``tidewell`` command: compress, decompress, inspect and compare recordings from the shell.

    tidewell compress --max-error 1e-4 take1.wav take2.wav     # take1.wav.tdw, take2.wav.tdw
    tidewell decompress take1.wav.tdw -o restored.wav
    tidewell info take1.wav.tdw
    tidewell report take1.wav --snr 40,60,80 --plot take1.png

Exit status: 0 on success, 1 when a file failed (the others are still processed), 2 for a usage
error; 128 + the signal's number when stopped by Ctrl-C (130), SIGTERM or SIGHUP, with no temporary
file left behind. Every error is one line on stderr naming the file.
"""

from __future__ import annotations

import argparse
import contextlib
import os
import signal
import sys
from collections.abc import Callable, Sequence

from ..settings import Settings
from . import arguments, plot, report
from .compress import STOP_SIGNALS, compress_file, decompress_file, workers
from .errors import PROG, FileError, one_line, say
from .files import STDIO, check_output, open_input
from .info import as_json, summary, text
from .kinds import open_source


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
    for number in STOP_SIGNALS[1:]:
        signal.signal(number, _stop)
    try:
        return _dispatch(parser, args)
    except KeyboardInterrupt:
        stopped = signal.SIGINT
    except Stopped as stop:
        stopped = signal.Signals(stop.number)
    finally:
        _quiet_broken_stdout()
    with contextlib.suppress(OSError):
        print(
            f"{PROG}: " + ("interrupted" if stopped == signal.SIGINT else f"stopped by {stopped.name}"), file=sys.stderr
        )
    return 128 + stopped


def _dispatch(parser: arguments.Parser, args: argparse.Namespace) -> int:
    if args.command == "info":
        return _info(args)
    if args.command == "report":
        return _report(parser, args)
    if (args.output or args.stdout) and len(args.inputs) > 1:
        parser.error("-o and -c take one input")
    if args.output and args.stdout:
        parser.error("give -o or -c, not both")
    if args.command == "decompress" or args.decompress:
        return _each(args.inputs, lambda name: decompress_file(name, args))
    try:
        settings = arguments.settings_of(args)
    except ValueError as error:
        parser.error(str(error))
    processes = args.threads or os.cpu_count() or 1
    with workers(processes) as pool:
        return _each(args.inputs, lambda name: compress_file(name, args, settings, pool, processes))


def _each(names: Sequence[str], action: Callable[[str], None]) -> int:
    status = 0
    for name in names:
        try:
            action(name)
        except BrokenPipeError:  # the reader of our output left, as `| head` does: nothing to say
            status = 1
        except Exception as error:  # whatever stops one file is said in one line
            where = error.name if isinstance(error, FileError) and error.name else name
            say("stdin" if where == STDIO else where, one_line(error))
            status = 1
    return status


def _info(args: argparse.Namespace) -> int:
    def show(name: str) -> None:
        fields, sound = summary(name)
        print(as_json(name, fields) if args.json else text(name, fields), flush=True)
        if not sound:
            raise FileError(fields.get("checksums") or fields.get("decodes") or "damaged")

    return _each(args.inputs, show)


def _report(parser: arguments.Parser, args: argparse.Namespace) -> int:
    try:
        ladder = arguments.ladder_of(args)
    except ValueError as error:
        parser.error(str(error))
    if args.show is not None and args.show > len(ladder):
        parser.error(f"--show {args.show}: the ladder has {len(ladder)} rows")
    shown = len(ladder) // 2 if args.show is None else args.show - 1

    def run(name: str) -> None:
        if args.plot:
            plot.check_format(args.plot)
            check_output(args.plot, force=args.force, source=name)
            plot.matplotlib_figure()
        with open_input(name, seekable=True) as file:
            source = open_source(name, file, arguments.read_options(args))
            layout = source.layout
            window = _window(args.window, layout.rate, layout.shape[-1])
            rows, deviation, trace = report.run(name, source, ladder, shown, window, quiet=args.quiet)
        where = "stdin" if name == STDIO else name
        held = " x ".join(f"{n:,}" for n in layout.shape)
        rate = f" at {layout.rate:g} Hz" if layout.rate else ""
        kind = " ".join(str(layout.source[k]) for k in ("kind", "format", "subtype", "dtype") if k in layout.source)
        print(f"{where}: {held} samples{rate}, {kind}")
        print("\n".join(report.table(layout, rows, deviation)), flush=True)
        if args.plot:
            title = f"{os.path.basename(where)}: {held} samples{rate}"
            plot.draw(
                args.plot,
                title=title,
                rows=rows,
                deviation=deviation,
                samples=layout.samples,
                shown=shown,
                trace=trace,
                bound=_max_error(ladder[shown][1]),
                rate=layout.rate,
                force=args.force,
            )

    return _each([args.input], run)


def _window(asked: tuple[float, float] | None, rate: float | None, length: int) -> tuple[int, int]:
    """The samples to draw: those asked for (seconds with a rate, else samples), else 2000 mid-signal."""
    if asked is None:
        span = min(length, 2000)
        start = (length - span) // 2
        return start, start + span
    scale = rate or 1.0
    start, stop = round(asked[0] * scale), min(round(asked[1] * scale), length)
    if start >= stop:
        raise FileError(f"the window {asked[0]:g}:{asked[1]:g} lies outside the signal")
    return start, stop


def _max_error(settings: Settings) -> float | None:
    target = settings.target
    return target.value if target is not None and target.kind == "max_error" else None


def _quiet_broken_stdout() -> None:
    """After a reader of stdout went away, let the interpreter's last flush go nowhere quietly."""
    try:
        sys.stdout.flush()
    except BrokenPipeError:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
