"""The command line: subcommands, options and their help, checked into settings before any file
is opened. Every usage error is one line and exit status 2."""

from __future__ import annotations

import argparse
import difflib
import math
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from typing import Any, NoReturn, TypeVar

import tidewell

from ..settings import CODERS, CUTOFFS, DEFAULT_CHUNK_SAMPLES, ENGINES, MAX_CHUNK_SAMPLES, METHODS, Settings
from ..target import Target, make_target
from .errors import PROG
from .kinds import KNOWN
from .kinds.options import ReadOptions, WriteOptions
from .kinds.raw import DTYPES

T = TypeVar("T")

# The quality options: flag, the target or option it sets, help.
QUALITY: tuple[tuple[str, str, str], ...] = (
    (
        "--max-error",
        "max_error",
        "largest absolute error, in the signal's units (counts for PCM sound files); 0 is lossless",
    ),
    ("--rms-error", "rms_error", "root-mean-square error, in the signal's units"),
    ("--snr", "snr_db", "signal-to-noise ratio in dB"),
    ("--bits-per-sample", "bits_per_sample", "coded size of each chunk, in bits per sample"),
    ("--scale", "scale", "no target: quantise with 2^N per chunk range, 6 to 12 (default 11)"),
)


class Parser(argparse.ArgumentParser):
    """Options spelt out in full, as gzip and zstd take them (never an abbreviation, which a later
    option could make mean something else), and a misspelt one answered with what was meant."""

    def __init__(self, **arguments: Any) -> None:
        super().__init__(allow_abbrev=False, **arguments)

    def error(self, message: str) -> NoReturn:
        self.exit(2, f"{self.prog}: {message} (see {self.prog} --help)\n")

    def parse_known_args(  # type: ignore[override]
        self, args: Sequence[str] | None = None, namespace: argparse.Namespace | None = None
    ) -> tuple[argparse.Namespace, list[str]]:
        parsed, extra = super().parse_known_args(args, namespace)
        for word in extra:
            if word.startswith("-") and word != "-":
                option = word.partition("=")[0]
                self.error(f"unknown option {option}" + _meant(option, self._option_string_actions))
        return parsed, extra

    def _check_value(self, action: argparse.Action, value: Any) -> None:
        if action.choices is not None and value not in action.choices:
            choices = ", ".join(map(str, action.choices))
            what = f"{'/'.join(action.option_strings)}: unknown" if action.option_strings else "unknown command"
            text = f"{what} {value!r}" + (_meant(str(value), action.choices) or f" (one of {choices})")
            raise argparse.ArgumentError(None, text)


def _meant(word: str, known: Any) -> str:
    close = difflib.get_close_matches(word, [str(k) for k in known], n=1, cutoff=0.6)
    return f"; did you mean {close[0]}?" if close else ""


def _positive(text: str) -> float:
    value = float(text)
    if math.isfinite(value) and value <= 0:
        raise argparse.ArgumentTypeError(f"{text} is not above 0")
    if not (math.isfinite(value) and value > 0):
        raise ValueError(text)
    return value


_positive.__name__ = "positive number"


def _not_negative(text: str) -> float:
    value = float(text)
    if value < 0:
        raise argparse.ArgumentTypeError(f"{text} is below 0")
    if not (math.isfinite(value) and value >= 0):
        raise ValueError(text)
    return value


_not_negative.__name__ = "number from 0"


def _error_bound(text: str) -> float:
    try:
        return _not_negative(text)
    except argparse.ArgumentTypeError:
        raise argparse.ArgumentTypeError(f"{text} is below 0: an error bound is 0 (lossless) or more") from None


_error_bound.__name__ = "error bound from 0"


def _number(text: str) -> int | float:
    """A whole number as an int (an integer input's missing value), any other as a float."""
    try:
        return int(text)
    except ValueError:
        return float(text)


_number.__name__ = "number"


def _at_least(low: int, high: int | None = None) -> Callable[[str], int]:
    def check(text: str) -> int:
        value = int(text)
        if value < low or (high is not None and value > high):
            raise ValueError(text)
        return value

    check.__name__ = f"whole number from {low}" + (f" to {high}" if high is not None else "")
    return check


def _list(item: Callable[[str], T]) -> Callable[[str], list[T]]:
    def parse(text: str) -> list[T]:
        return [item(part) for part in text.split(",")]

    parse.__name__ = f"comma-separated list of {getattr(item, '__name__', 'values')}"
    return parse


def _window(text: str) -> tuple[float, float]:
    start, _, stop = text.partition(":")
    first, last = float(start), float(stop)
    if not (math.isfinite(first) and math.isfinite(last) and 0 <= first < last):
        raise ValueError(text)
    return first, last


_window.__name__ = "START:STOP window"


def _quality_number(dest: str) -> Callable[[str], float]:
    return {"scale": _at_least(6, 12), "max_error": _error_bound}.get(dest, _positive)


def _reading() -> Parser:
    parser = Parser(add_help=False)
    group = parser.add_argument_group("reading inputs")
    group.add_argument("--dtype", choices=sorted(DTYPES), help="read raw little-endian samples of this type")
    group.add_argument(
        "--channels", type=_at_least(1), default=1, metavar="N", help="interleaved channels of raw samples"
    )
    group.add_argument(
        "--rate", type=_positive, metavar="HZ", help="sample rate to record (default: the file's, if any)"
    )
    group.add_argument("--time-axis", type=int, default=-1, metavar="AXIS", help="time axis of .npy input (default -1)")
    return parser


def _coding() -> Parser:
    parser = Parser(add_help=False)
    group = parser.add_argument_group("coding")
    group.add_argument(
        "--engine",
        choices=ENGINES,
        default="auto",
        help="engine of each chunk (default auto: with a quality option, the smaller of the two per chunk; "
        "without, the wavelet engine)",
    )
    group.add_argument("--method", choices=METHODS, default="cdf97", help="wavelet (default cdf97)")
    group.add_argument("--cutoff", choices=CUTOFFS, default="low", help="dead-zone strength (default low)")
    coders = [name for name in CODERS if name != "auto"]
    group.add_argument("--coder", choices=coders, help="entropy coder (default: the context model, cmodel)")
    group.add_argument(
        "--chunk",
        type=_at_least(1, MAX_CHUNK_SAMPLES),
        default=DEFAULT_CHUNK_SAMPLES,
        metavar="SAMPLES",
        help=f"samples of each channel coded together (default {DEFAULT_CHUNK_SAMPLES})",
    )
    return parser


def _files() -> Parser:
    parser = Parser(add_help=False)
    parser.add_argument("-o", "--output", metavar="FILE", help="output name, for one input (- for stdout)")
    parser.add_argument("-c", "--stdout", action="store_true", help="write to stdout")
    parser.add_argument(
        "-k", "--keep", action="store_true", help="keep the input: always the case, inputs are never changed"
    )
    parser.add_argument("-f", "--force", action="store_true", help="overwrite outputs; write binary data to a terminal")
    parser.add_argument("-q", "--quiet", action="store_true", help="no progress bar")
    parser.add_argument("-v", "--verbose", action="store_true", help="say what each file became")
    _threads(parser)
    parser.add_argument("inputs", nargs="*", default=["-"], metavar="FILE", help="inputs; - or none for stdin")
    return parser


def _threads(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "-T", "--threads", type=_at_least(0), default=1, metavar="N", help="code on N threads, 0: one per core"
    )


def _debug(parser: argparse.ArgumentParser, default: object) -> None:
    parser.add_argument(
        "--debug", action="store_true", default=default, help="on a failure, show where in the code it happened"
    )


def _writing(parser: Parser) -> None:
    group = parser.add_argument_group("writing sound files")
    group.add_argument("--subtype", help="sample type, such as PCM_16, PCM_24, FLOAT (default: the input's)")


def build() -> Parser:
    parser = Parser(
        prog=PROG,
        description="Compress, restore, inspect and compare sampled signals with the tidewell codec.",
        epilog="Exit status: 0 success, 1 some file failed (the others were still processed), 2 usage error, "
        "128 + the signal's number when stopped (130 for Ctrl-C).",
    )
    parser.add_argument("--version", action=_Version, nargs=0, help="show the version and exit")
    _debug(parser, False)
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)
    files, reading, coding = _files(), _reading(), _coding()

    compress = commands.add_parser(
        "compress",
        parents=[files, reading, coding],
        help="compress recordings into .tdw files",
        description=f"Compress each input ({KNOWN}, or raw samples with --dtype) into INPUT.tdw. "
        "A WFDB record is named by its header, NAME.hea, its signal files beside it. "
        "Inputs are kept. Without a quality option each chunk is quantised at scale 11.",
    )
    compress.add_argument("-d", "--decompress", action="store_true", help="decompress instead, as decompress does")
    compress.add_argument(
        "--missing",
        type=_number,
        metavar="VALUE",
        help="samples equal to VALUE mark missing data (a fill value): kept exactly, outside every quality measure",
    )
    quality = compress.add_argument_group("quality (one of)").add_mutually_exclusive_group()
    for flag, dest, text in QUALITY:
        quality.add_argument(
            flag, dest=dest, type=_quality_number(dest), metavar="N" if dest == "scale" else "X", help=text
        )
    quality.add_argument(
        "--lossless", dest="max_error", action="store_const", const=0.0, help="every sample back exactly: --max-error 0"
    )

    decompress = commands.add_parser(
        "decompress",
        parents=[files],
        help="restore .tdw files",
        description="Restore each FILE.tdw (or bare tidewell buffer) as FILE: by default the kind it was "
        "compressed from (a WAV with its rate and bit depth), or the kind the output name asks for "
        f"({KNOWN}).",
    )
    decompress.add_argument(
        "--rate", type=_positive, metavar="HZ", help="sample rate of a sound file written (default: the recorded)"
    )
    _writing(decompress)
    _writing(compress)
    window = decompress.add_argument_group("a window (only the chunks it touches are read)")
    when = "in seconds when the rate is recorded, else samples"
    window.add_argument("--start", dest="window_start", type=_not_negative, metavar="T", help=f"from T, {when}")
    window.add_argument("--stop", dest="window_stop", type=_not_negative, metavar="T", help=f"up to T, {when}")
    window.add_argument(
        "--channels",
        dest="window_rows",
        type=_list(_at_least(0)),
        metavar="LIST",
        help="channels restored, comma-separated, numbered from 0 (default all)",
    )

    test = commands.add_parser(
        "test",
        help="check that .tdw files decode whole, writing nothing",
        description="Decode each container whole, every checksum checked, and write nothing (exit 1 if one "
        "fails): what gzip -t and xz -t do. `tidewell -t FILE` is the same.",
    )
    test.add_argument("-t", "--test", action="store_true", help=argparse.SUPPRESS)
    test.add_argument("-q", "--quiet", action="store_true", help="no progress bar")
    test.add_argument("-v", "--verbose", action="store_true", help="say OK of each file that holds")
    _threads(test)
    test.add_argument("inputs", nargs="*", default=["-"], metavar="FILE", help="containers; - or none for stdin")

    info = commands.add_parser(
        "info",
        help="show what .tdw files hold and check them",
        description="Show what each container holds and whether every checksum holds (exit 1 if not).",
    )
    info.add_argument("--json", action="store_true", help="one JSON object a line, per file")
    info.add_argument("inputs", nargs="*", default=["-"], metavar="FILE", help="containers; - or none for stdin")

    report = commands.add_parser(
        "report",
        parents=[reading, coding],
        help="try a ladder of settings on a recording",
        description="Compress and restore INPUT with each setting of a ladder and print size, error and speed. "
        "The ladder is one quality option with comma-separated values (default --scale 6,7,8,9,10,11,12).",
    )
    report.add_argument("input", metavar="INPUT")
    ladder = report.add_argument_group("ladder (one of)").add_mutually_exclusive_group()
    for flag, dest, text in QUALITY:
        ladder.add_argument(flag, dest=dest, type=_list(_quality_number(dest)), metavar="LIST", help=text)
    plot = report.add_argument_group("plot (needs matplotlib: pip install 'tidewell[plot]')")
    plot.add_argument("--plot", metavar="FILE", help="draw the curve and one setting's signal into FILE (.png, .svg)")
    plot.add_argument("--show", type=_at_least(1), metavar="ROW", help="ladder row drawn (default: the middle one)")
    plot.add_argument(
        "--window",
        type=_window,
        metavar="START:STOP",
        help="time drawn, in seconds when the rate is known, else samples (default: 2000 samples mid-signal)",
    )
    plot.add_argument("-f", "--force", action="store_true", help="overwrite the plot file")
    plot.add_argument("-q", "--quiet", action="store_true", help="no progress bar")
    _threads(report)
    for command in (compress, decompress, test, info, report):
        _debug(command, argparse.SUPPRESS)  # given after the command, or before it
    return parser


class _Version(argparse.Action):
    """Looks the version up only when asked: the package metadata is slow to import."""

    def __call__(self, parser: argparse.ArgumentParser, *_: object) -> NoReturn:
        from importlib.metadata import version  # noqa: PLC0415

        print(f"{PROG} {version('tidewell')}")
        parser.exit(0)


def check_outputs(args: argparse.Namespace, parser: Parser) -> None:
    if (args.output or args.stdout) and len(args.inputs) > 1:
        parser.error("-o and -c take one input")
    if args.output and args.stdout:
        parser.error("give -o or -c, not both")


def read_options(args: argparse.Namespace) -> ReadOptions:
    return ReadOptions(args.dtype, args.channels, args.rate, args.time_axis)


@dataclass(frozen=True)
class Window:
    start: float | None
    stop: float | None
    rows: list[int] | None


def window_of(args: argparse.Namespace) -> Window | None:
    """The window a decompress command line asks for (compress -d asks for none), else None."""
    window = Window(
        getattr(args, "window_start", None), getattr(args, "window_stop", None), getattr(args, "window_rows", None)
    )
    return None if window == Window(None, None, None) else window


def write_options(args: argparse.Namespace) -> WriteOptions:
    return WriteOptions(args.rate, getattr(args, "subtype", None))


def options_of(args: argparse.Namespace, scale: int | None) -> tidewell.CompressionOptions:
    """ValueError for a value the codec refuses."""
    return tidewell.CompressionOptions(args.method, 11 if scale is None else scale, args.cutoff, args.coder)


def settings_of(args: argparse.Namespace) -> Settings:
    """The one setting of a compress command line; ValueError for a value the codec refuses."""
    target = make_target(
        max_error=args.max_error, rms_error=args.rms_error, snr_db=args.snr_db, bits_per_sample=args.bits_per_sample
    )
    return Settings.create(
        options_of(args, args.scale), target, args.chunk, fill_value=args.missing, engine=args.engine
    )


def ladder_of(args: argparse.Namespace) -> list[tuple[str, Settings]]:
    """The settings a report tries, each with its label; ValueError for a value the codec refuses."""
    for _, dest, _ in QUALITY:
        values = getattr(args, dest)
        if values is None:
            continue
        if dest == "scale":
            return [(f"scale {v}", _setting(args, v, None)) for v in values]
        return [(f"{dest} {v:g}", _setting(args, None, Target(dest, v))) for v in values]
    return [(f"scale {v}", _setting(args, v, None)) for v in range(6, 13)]


def _setting(args: argparse.Namespace, scale: int | None, target: Target | None) -> Settings:
    return Settings.create(options_of(args, scale), target, args.chunk, engine=args.engine)
