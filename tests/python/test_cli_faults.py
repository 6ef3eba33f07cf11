"""What the installed command says about inputs that are not what it needs: foreign, cut and
damaged files to every subcommand and every kind of output, misspelt options, and a fault of its
own. Each is one line on stderr naming the file, and no output is left behind."""

from __future__ import annotations

import io
import os
import resource
import signal
import subprocess
from pathlib import Path

import numpy as np
import pytest
import soundfile as sf
import tidewell_tools as tt
import tidewell_tools.errors as tt_errors
from command import RATE, TIDEWELL, errors, recording, run
from tidewell_tools.cli import errors as cli_errors


def _wav() -> bytes:
    out = io.BytesIO()
    sf.write(out, recording(2), RATE, subtype="PCM_16", format="WAV")
    return out.getvalue()


def _npy() -> bytes:
    out = io.BytesIO()
    np.save(out, recording(2).T.astype(np.float32))
    return out.getvalue()


def _container(tmp_path: Path) -> bytes:
    (tmp_path / "made.wav").write_bytes(_wav())
    assert run("compress", "--chunk", "4000", "made.wav", cwd=tmp_path).returncode == 0
    blob = (tmp_path / "made.wav.tdw").read_bytes()
    for name in ("made.wav", "made.wav.tdw"):
        (tmp_path / name).unlink()
    return blob


FOREIGN = {
    "chord.wav": lambda tmp: _wav(),
    "rows.npy": lambda tmp: _npy(),
    "log.csv": lambda tmp: b"time;value\n0;1.5\n1;2.5\n",
    "numbers.bin": lambda tmp: b"1 2 3\n",
    "six.bin": lambda tmp: bytes([1, 2, 3, 4, 5, 6]),
    "empty.bin": lambda tmp: b"",
    "cut.tdw": lambda tmp: _container(tmp)[:300],
    "cut.wav": lambda tmp: _wav()[:1000],
    "cut.npy": lambda tmp: _npy()[:1000],
}
# What decompress and info say of each (in part), and what compress and report say of those that are not
# recordings (None: read, with a warning when the kind was guessed).
NOT_A_CONTAINER = {
    "chord.wav": "not a tidewell container: it looks like a sound file",
    "rows.npy": "not a tidewell container: it looks like a NumPy array",
    "log.csv": "not a tidewell container: it looks like CSV text",
    "numbers.bin": "not a tidewell container: it looks like CSV text",
    "six.bin": "not a tidewell container",
    "empty.bin": "empty: not a tidewell container",
    "cut.tdw": "cut short",
    "cut.wav": "not a tidewell container: it looks like a sound file",
    "cut.npy": "not a tidewell container: it looks like a NumPy array",
}
NOT_A_RECORDING = {
    "numbers.bin": "warning: no known suffix; read as CSV text by its first bytes",
    "six.bin": "not a kind of file tidewell reads; name it .wav, ",
    "empty.bin": "not a kind of file tidewell reads; name it .wav, ",
    "cut.tdw": "already compressed by tidewell: tidewell decompress restores it",
    "cut.wav": "cut short: 47,044 bytes of sound that its header announces are missing",
    "cut.npy": "cut short: the header promises 96128 bytes",
}


@pytest.fixture
def foreign(tmp_path: Path) -> Path:
    for name, make in FOREIGN.items():
        (tmp_path / name).write_bytes(make(tmp_path))
    return tmp_path


def said(result: object, name: str) -> str:
    """The one line said of ``name``, without the prefix that names it."""
    lines = [line for line in errors(result) if line.startswith(f"tidewell: {name}: ")]
    assert len(lines) == 1, errors(result)
    return lines[0].removeprefix(f"tidewell: {name}: ")


def test_foreign_and_cut_files_to_every_subcommand(foreign: Path) -> None:
    inputs = list(FOREIGN)
    checked = run("info", *inputs, cwd=foreign)
    assert checked.returncode == 1 and checked.stdout == b""
    assert len(errors(checked)) == len(inputs)
    for name in inputs:
        assert NOT_A_CONTAINER[name] in said(checked, name)
        restored = run("decompress", "-c", name, cwd=foreign)
        assert (restored.returncode, restored.stdout) == (1, b"")
        assert NOT_A_CONTAINER[name] in said(restored, name)
    compressed = run("compress", "-c", "numbers.bin", cwd=foreign)
    assert compressed.returncode == 0 and compressed.stdout.startswith(b"TDWC")
    for name, reason in NOT_A_RECORDING.items():
        if name != "numbers.bin":
            compressed = run("compress", "-c", name, cwd=foreign)
            assert (compressed.returncode, compressed.stdout) == (1, b"")
            assert said(compressed, name).startswith(reason)
        reported = run("report", name, "--scale", "8", cwd=foreign)
        assert reported.returncode == (0 if name == "numbers.bin" else 1)
        assert said(reported, name).startswith(reason)
    assert sorted(p.name for p in foreign.iterdir()) == sorted(FOREIGN)


@pytest.mark.parametrize("output", ["back.wav", "back.flac", "back.npy", "back.csv", "back.f32", "-"])
def test_damaged_containers_to_every_kind_of_output(tmp_path: Path, output: str) -> None:
    blob = _container(tmp_path)
    damaged = bytearray(blob)
    damaged[len(blob) * 3 // 4] ^= 0x08
    (tmp_path / "bad.wav.tdw").write_bytes(damaged)
    (tmp_path / "cut.wav.tdw").write_bytes(blob[: len(blob) * 3 // 4])
    for name, reason in [("bad.wav.tdw", "checksum"), ("cut.wav.tdw", "cut short")]:
        for threads in ("1", "2"):
            result = run("decompress", "-T", threads, name, "-o", output, cwd=tmp_path)
            assert result.returncode == 1
            [line] = errors(result)  # no traceback from inside libsndfile's writer
            assert line.startswith(f"tidewell: {name}: chunk ") and reason in line
            assert result.stdout == b""
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bad.wav.tdw", "cut.wav.tdw"]


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        (["compress", "--max-err", "0.1", "x.wav"], "unknown option --max-err; did you mean --max-error?"),
        (["compress", "--chunk=10", "--snr-db", "3"], "unknown option --snr-db; did you mean --snr?"),
        (["compres", "x.wav"], "unknown command 'compres'; did you mean compress?"),
        (["compress", "--method", "cdf79", "x.wav"], "--method: unknown 'cdf79'; did you mean cdf97?"),
        (["compress", "--coder", "zstd", "x.wav"], "--coder: unknown 'zstd' (one of deflate, arans, cmodel)"),
        (["info", "--jsn", "x.tdw"], "unknown option --jsn; did you mean --json?"),
        (["report", "--thread", "2", "x.wav"], "unknown option --thread; did you mean --threads?"),
    ],
)
def test_options_are_spelt_out_and_misspellings_answered(tmp_path: Path, arguments: list[str], message: str) -> None:
    result = run(*arguments, cwd=tmp_path)
    assert result.returncode == 2
    [line] = errors(result)
    assert message in line
    assert list(tmp_path.iterdir()) == []


def test_short_options_still_combine(tmp_path: Path) -> None:
    sf.write(tmp_path / "a.wav", recording(1), RATE)
    assert run("compress", "-qvf", "-T2", "a.wav", cwd=tmp_path).returncode == 0
    assert (tmp_path / "a.wav.tdw").exists()


def test_a_fault_of_the_command_itself_is_said_as_one(tmp_path: Path) -> None:
    # A fault planted in the command (the text of info) stands for any bug of ours.
    planted = tmp_path / "planted"
    planted.mkdir()
    (planted / "sitecustomize.py").write_text(
        "import tidewell_tools.cli.info as info\n"
        "def broken(name, fields):\n"
        "    return fields['no such field']\n"
        "info.text = broken\n"
    )
    sf.write(tmp_path / "a.wav", recording(1), RATE)
    assert run("compress", "a.wav", cwd=tmp_path).returncode == 0
    env = {**os.environ, "PYTHONPATH": str(planted)}
    plain = run("info", "a.wav.tdw", cwd=tmp_path, env=env)
    assert plain.returncode == 1
    fault = "tidewell: a.wav.tdw: internal error: KeyError: 'no such field'"
    assert errors(plain) == [fault + " (a fault of tidewell itself; --debug shows where)"]
    debugged = run("info", "--debug", "a.wav.tdw", cwd=tmp_path, env=env)
    lines = errors(debugged)
    assert lines[0] == "Traceback (most recent call last):" and "fields['no such field']" in debugged.stderr.decode()
    assert lines[-1] == fault


def _raised(error: BaseException) -> BaseException:
    try:
        raise error
    except BaseException as caught:
        return caught


def _from_the_package() -> BaseException:
    try:
        tt.decode(b"TDWC")
    except ValueError as error:
        return error
    raise AssertionError("decoded four bytes")


@pytest.mark.parametrize(
    ("error", "said"),
    [
        (
            tt_errors.OutOfReachError("max_error=1e-06 is out of reach"),
            "max_error=1e-06 is out of reach; tidewell report",
        ),
        (tt_errors.TruncatedError("chunk 3 (row 0, block 3): cut short"), "chunk 3 (row 0, block 3): cut short"),
        (tt_errors.OutOfMemoryError("no room"), "no room (out of memory: a smaller --chunk needs less)"),
        (FileNotFoundError(2, "No such file or directory", "x.wav"), "No such file or directory"),
        (cli_errors.FileError("already exists"), "already exists"),
        (_from_the_package(), "container header is cut short"),  # a plain ValueError of the package
        (_raised(ValueError("a slip of the command")), None),  # raised here, not in the package
        (_raised(KeyError("rate")), None),
    ],
)
def test_what_each_kind_of_error_is_said_as(error: BaseException, said: str | None) -> None:
    if said is None:
        assert cli_errors.reason(error) is None
    else:
        assert (cli_errors.reason(error) or "").startswith(said)


def _run_limited(args: list[str], cwd: Path, stdout: object, limit: int) -> subprocess.CompletedProcess[bytes]:
    """The command with files limited to ``limit`` bytes: its writes past that fail as on a full
    disk (a short write, then an error), without a disk to fill."""

    def limit_files() -> None:
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    return subprocess.run(
        [str(TIDEWELL), *args], cwd=cwd, stdout=stdout, stderr=subprocess.PIPE, preexec_fn=limit_files, check=False
    )


def test_write_errors_are_said_and_leave_no_partial_output(tmp_path: Path) -> None:
    frames = np.random.default_rng(5).uniform(-0.5, 0.5, (40_000, 2))
    sf.write(tmp_path / "take.wav", frames, RATE, subtype="PCM_16")
    np.save(tmp_path / "rows.npy", frames.T.astype(np.float32))
    np.savetxt(tmp_path / "log.csv", frames[:4000], delimiter=",")
    for name in ("take.wav", "rows.npy", "log.csv"):
        assert run("compress", "--lossless", name, cwd=tmp_path).returncode == 0
    made = sorted(p.name for p in tmp_path.iterdir())
    # Onto a full device and onto a regular file that fills up, through stdout; and renamed into place.
    to_stdout = [
        ["compress", "-c", "--lossless", "take.wav"],
        ["decompress", "-c", "take.wav.tdw"],
        ["decompress", "-c", "rows.npy.tdw"],
        ["decompress", "-c", "log.csv.tdw"],
    ]
    for args in to_stdout:
        with open("/dev/full", "wb") as full:
            result = _run_limited(args, tmp_path, full, 1 << 30)
        assert result.returncode == 1 and errors(result) == [f"tidewell: {args[-1]}: No space left on device"]
        with open(tmp_path / "out", "wb") as out:
            result = _run_limited(args, tmp_path, out, 1000)
        assert result.returncode == 1 and errors(result) == [f"tidewell: {args[-1]}: File too large"]
        assert (tmp_path / "out").stat().st_size == 0  # cut back, not left cut off
    (tmp_path / "out").unlink()
    for output in ("back.wav", "back.flac", "back.npy", "back.csv", "back.f32", "back.tdw"):
        args = ["compress", "-o", output, "take.wav"] if output.endswith(".tdw") else ["decompress", "-o", output]
        args += [] if output.endswith(".tdw") else ["take.wav.tdw"]
        result = _run_limited(args, tmp_path, subprocess.DEVNULL, 1000)
        [line] = errors(result)
        assert result.returncode == 1 and line.endswith("File too large"), line
    assert sorted(p.name for p in tmp_path.iterdir()) == made


def test_a_cut_container_is_counted_alike_by_every_subcommand(tmp_path: Path) -> None:
    blob = _container(tmp_path)
    for cut in (100, len(blob) // 2):  # in the header, in a frame
        (tmp_path / "cut.tdw").write_bytes(blob[:cut])
        counts = {
            " ".join(said(run(*command, "cut.tdw", cwd=tmp_path), "cut.tdw").split()[-4:])
            for command in (["info"], ["test"], ["decompress", "-c"])
        }
        [count] = counts  # the same bytes of the same whole, whoever reads them
        assert count.endswith(" bytes") and (cut > 300 or count.startswith(f"{cut} of "))
