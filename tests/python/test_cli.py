"""The installed ``tidewell`` command, run in subprocesses on files made here."""

from __future__ import annotations

import io
import json
import os
import shutil
import subprocess
import sys
from collections.abc import Callable
from pathlib import Path
from typing import Any

import numpy as np
import pytest
import soundfile as sf
import tidewell
import tidewell_tools as tt
from command import RATE, errors, recording, run


# Each kind of input: write it from a recording, read it (or its restored copy) back as
# (values in the signal's units, what must survive the round trip).
def _sound(subtype: str, format: str) -> tuple[Callable[[Path, np.ndarray], None], Callable[[Path], Any]]:
    def write(path: Path, frames: np.ndarray) -> None:
        sf.write(path, frames, RATE, subtype=subtype, format=format)

    def read(path: Path) -> tuple[np.ndarray, Any]:
        info = sf.info(str(path))
        kept = (info.samplerate, info.channels, info.format, info.subtype)
        return sf.read(path, dtype="float64", always_2d=True)[0], kept

    return write, read


def _npy(path: Path, frames: np.ndarray) -> None:
    np.save(path, frames.T.astype(np.float32))  # channels x time: time on the last axis


def _npy_time_first(path: Path, frames: np.ndarray) -> None:
    np.save(path, np.round(frames * 1000).astype(np.int16))  # time x channels, integer units


def _read_npy(path: Path) -> tuple[np.ndarray, Any]:
    array = np.load(path)
    return array.astype(np.float64), (array.shape, array.dtype.str)


def _csv(path: Path, frames: np.ndarray) -> None:
    np.savetxt(path, frames, delimiter=";", header="left;right", comments="", fmt="%.6f")


def _read_csv(path: Path) -> tuple[np.ndarray, Any]:
    lines = path.read_text().splitlines()
    return np.loadtxt(lines[1:], delimiter=";"), lines[0]


def _raw(path: Path, frames: np.ndarray) -> None:
    frames.astype("<f8").tofile(path)


def _read_raw(path: Path) -> tuple[np.ndarray, Any]:
    return np.fromfile(path, "<f8").reshape(-1, 2), None


KINDS = {
    "pcm16.wav": (*_sound("PCM_16", "WAV"), 2, ["--max-error", "0.002"], 0.002),  # full scale, whatever the type
    "pcm24.flac": (*_sound("PCM_24", "FLAC"), 3, ["--snr", "50"], 0.02),
    "float.wav": (*_sound("FLOAT", "WAV"), 1, ["--max-error", "0.001"], 0.001),
    "rows.npy": (_npy, _read_npy, 2, ["--max-error", "0.001"], 0.001),
    "frames.npy": (_npy_time_first, _read_npy, 2, ["--max-error", "1", "--time-axis", "0"], 1.5),
    "log.csv": (_csv, _read_csv, 2, ["--rms-error", "0.0005", "--chunk", "5000"], 0.01),
    "take.f64": (_raw, _read_raw, 2, ["--max-error", "0.001", "--channels", "2", "--rate", "8000"], 0.001),
}


@pytest.mark.parametrize("name", KINDS)
def test_round_trip_of_each_kind(tmp_path: Path, name: str) -> None:
    write, read, channels, quality, tolerance = KINDS[name]
    original = tmp_path / name
    write(original, recording(channels))
    before = original.read_bytes()

    compressed = run("compress", *quality, original, cwd=tmp_path)
    assert (compressed.returncode, compressed.stderr) == (0, b"")
    assert original.read_bytes() == before  # inputs are kept, unchanged
    moved = tmp_path / "kept" / name
    moved.parent.mkdir()
    original.rename(moved)

    restored = run("decompress", f"{name}.tdw", cwd=tmp_path)
    assert (restored.returncode, restored.stderr) == (0, b"")
    values, kept = read(original)
    expected, expected_kept = read(moved)
    assert kept == expected_kept
    assert values.shape == expected.shape
    assert np.max(np.abs(values - expected)) <= tolerance
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(["kept", name, f"{name}.tdw"])


@pytest.mark.parametrize(("subtype", "dtype"), [("PCM_16", "int16"), ("PCM_24", "int32"), ("FLOAT", "float32")])
def test_lossless_sound_comes_back_sample_for_sample(tmp_path: Path, subtype: str, dtype: str) -> None:
    sf.write(tmp_path / "given.wav", recording(2), RATE, subtype=subtype)
    compressed = run("compress", "--lossless", "--engine", "predictive", "-o", "a.tdw", "given.wav", cwd=tmp_path)
    assert (compressed.returncode, compressed.stderr) == (0, b"")
    assert run("decompress", "-o", "back.wav", "a.tdw", cwd=tmp_path).returncode == 0
    given, back = (sf.SoundFile(tmp_path / name) for name in ("given.wav", "back.wav"))
    assert (back.subtype, back.samplerate) == (subtype, RATE)
    np.testing.assert_array_equal(back.read(dtype="int32"), given.read(dtype="int32"))
    assert (tmp_path / "a.tdw").stat().st_size < (tmp_path / "given.wav").stat().st_size
    info = json.loads(run("info", "--json", "a.tdw", cwd=tmp_path).stdout)
    # PCM as its integers, 24-bit ones as they are (not shifted into the top of an int32)
    assert (info["dtype"], info["engines"], info["target"]["value"]) == (dtype, {"predictive": 2}, 0.0)
    if subtype == "PCM_24":
        assert np.max(np.abs(tt.decode((tmp_path / "a.tdw").read_bytes()))) < 2**23


def _aiff_8bit_odd(path: Path) -> int | None:
    """An 8-bit mono AIFF of an odd number of frames, as Python's own aifc writes it: its COMM
    chunk counts 1001 frames, while its SSND chunk's size counts the pad byte after them too."""
    aifc = pytest.importorskip("aifc")
    with aifc.open(str(path), "wb") as out:  # type: ignore[attr-defined]
        out.setparams((1, 1, RATE, 0, b"NONE", b"not compressed"))
        out.writeframes((np.round(recording(1, frames=1001)[:, 0] * 100)).astype(np.int8).tobytes())
    return 1001


def _libsndfile(subtype: str, format: str) -> Callable[[Path], int | None]:
    def write(path: Path) -> int | None:
        sf.write(path, np.clip(recording(1, frames=3001), -1, 1), RATE, subtype=subtype, format=format)
        return None  # as many as libsndfile reads: the codings of blocks pad the last one

    return write


# A sound file, how it was written, and the format and sample type it comes back as.
SOUND_CODINGS = [
    ("odd.aiff", _aiff_8bit_odd, "AIFF", "PCM_S8", None),
    ("adpcm.wav", _libsndfile("MS_ADPCM", "WAV"), "WAV", "PCM_16", "MS_ADPCM"),
    ("ima.wav", _libsndfile("IMA_ADPCM", "WAV"), "WAV", "PCM_16", "IMA_ADPCM"),
    ("gsm.wav", _libsndfile("GSM610", "WAV"), "WAV", "PCM_16", "GSM610"),
    ("voice.ogg", _libsndfile("VORBIS", "OGG"), "WAV", "FLOAT", "VORBIS"),
    ("law.wav", _libsndfile("ULAW", "WAV"), "WAV", "ULAW", None),
]


@pytest.mark.parametrize("coding", SOUND_CODINGS, ids=[coding[0] for coding in SOUND_CODINGS])
def test_every_sample_coding_comes_back_as_read(tmp_path: Path, coding: tuple[Any, ...]) -> None:
    """The samples that were read, as many as the file holds; a coding that cannot be written
    again without changing them is restored as PCM or floats, and said to be."""
    name, write, format, subtype, lossy = coding
    frames = write(tmp_path / name)
    compressed = run("compress", "--lossless", "-o", "a.tdw", name, cwd=tmp_path)
    assert compressed.returncode == 0
    warnings = [line for line in errors(compressed) if "no known suffix" not in line]
    assert warnings == ([f"tidewell: {name}: warning: {lossy} is a lossy coding, which written again would change "
                         f"the samples: they are restored as {format} {subtype}"] if lossy else [])  # fmt: skip
    assert run("decompress", "-o", "back", "a.tdw", cwd=tmp_path).returncode == 0
    (tmp_path / "back").rename(tmp_path / "back.sound")
    given, back = sf.SoundFile(tmp_path / name), sf.SoundFile(tmp_path / "back.sound")
    frames = given.frames if frames is None else frames
    assert (back.format, back.subtype, back.frames) == (format, subtype, frames)
    np.testing.assert_array_equal(back.read(dtype="float32"), given.read(frames, dtype="float32"))


def test_info_shows_the_lattice_of_counts_in_physical_units(tmp_path: Path) -> None:
    counts = np.random.default_rng(5).integers(-30, 31, 20_000).cumsum() // 3
    np.save(tmp_path / "mv.npy", ((counts - 1024) / 200).astype(np.float32))
    assert run("compress", "--lossless", "-o", "mv.tdw", "mv.npy", cwd=tmp_path).returncode == 0
    info = json.loads(run("info", "--json", "mv.tdw", cwd=tmp_path).stdout)
    assert info["lattices"] == {"step 0.005": 1}
    assert "lattices    step 0.005 x1" in run("info", "mv.tdw", cwd=tmp_path).stdout.decode()


@pytest.mark.parametrize(
    ("stored", "written"), [("PCM_16", "PCM_16"), ("PCM_16", "PCM_24"), ("PCM_16", "FLOAT"), ("PCM_24", "PCM_24")]
)
def test_decoded_pcm_is_written_clipped_to_its_depth(tmp_path: Path, stored: str, written: str) -> None:
    # A full-scale square wave coded coarsely rings past full scale, which an int32 holding 24-bit
    # samples keeps (int16 ones are clipped by their type): what is written is the decoded
    # integers, clipped to the input's depth, in whatever depth is asked for.
    frames = np.where(np.sin(2 * np.pi * 50 * np.arange(12000) / RATE) >= 0, 1.0, -1.0)[:, None] * [1.0, -1.0]
    sf.write(tmp_path / "a.wav", frames, RATE, subtype=stored)
    options = ["--max-error", "0.05", "--engine", "wavelet"]
    assert run("compress", *options, "-o", "a.tdw", "a.wav", cwd=tmp_path).returncode == 0
    assert run("decompress", "--subtype", written, "-o", "b.wav", "a.tdw", cwd=tmp_path).returncode == 0
    half = 2.0 ** ({"PCM_16": 16, "PCM_24": 24}[stored] - 1)
    decoded = tt.decode((tmp_path / "a.tdw").read_bytes()).T.astype(np.float64)
    if stored == "PCM_24":
        assert decoded.max() > half - 1 or decoded.min() < -half  # the case is there to be clipped
    back = sf.read(tmp_path / "b.wav", dtype="float64")[0]
    np.testing.assert_array_equal(back, np.clip(decoded, -half, half - 1) / half)


@pytest.mark.parametrize("subtype", ["PCM_16", "PCM_24"])
def test_the_first_example_of_the_readme(tmp_path: Path, subtype: str) -> None:
    # A bound in full-scale units, whatever the depth: about 3 counts of a 16-bit recording.
    sf.write(tmp_path / "take1.wav", recording(2), RATE, subtype=subtype)
    assert run("compress", "--max-error", "1e-4", "take1.wav", cwd=tmp_path).returncode == 0
    assert run("decompress", "-o", "back.wav", "take1.wav.tdw", cwd=tmp_path).returncode == 0
    back, given = sf.read(tmp_path / "back.wav")[0], sf.read(tmp_path / "take1.wav")[0]
    assert 0 < np.max(np.abs(back - given)) <= 1e-4


def test_restored_kind_follows_the_output_name(tmp_path: Path) -> None:
    frames = recording(2)
    sf.write(tmp_path / "a.wav", frames, RATE, subtype="PCM_16")
    assert run("compress", "--max-error", "0.001", "a.wav", cwd=tmp_path).returncode == 0
    wav_options = ["--subtype", "FLOAT", "--rate", "16000"]
    for output, options in [("b.npy", []), ("b.csv", []), ("b.f32", []), ("b.wav", wav_options)]:
        assert run("decompress", "a.wav.tdw", "-o", output, *options, cwd=tmp_path).returncode == 0
    assert np.load(tmp_path / "b.npy").shape == (2, 12000)  # channels x time, as info and decode say
    assert np.loadtxt(tmp_path / "b.csv", delimiter=",").shape == (12000, 2)
    assert np.fromfile(tmp_path / "b.f32", "<f4").size == 24000
    info = sf.info(str(tmp_path / "b.wav"))
    assert (info.subtype, info.samplerate) == ("FLOAT", 16000)


def test_one_orientation_everywhere(tmp_path: Path) -> None:
    # Channels x time in the container, info, the Python API and an .npy file; time x channels in
    # the kinds of file laid out frame by frame (sound, text, raw), holding the same samples.
    sf.write(tmp_path / "a.wav", recording(2), RATE, subtype="FLOAT")
    assert run("compress", "--max-error", "0.001", "a.wav", cwd=tmp_path).returncode == 0
    decoded = tt.decode((tmp_path / "a.wav.tdw").read_bytes())
    assert decoded.shape == (2, 12000)
    assert json.loads(run("info", "--json", "a.wav.tdw", cwd=tmp_path).stdout)["shape"] == [2, 12000]
    for output in ("b.npy", "b.wav", "b.csv", "b.f32"):
        assert run("decompress", "a.wav.tdw", "-o", output, cwd=tmp_path).returncode == 0
    np.testing.assert_array_equal(np.load(tmp_path / "b.npy"), decoded)
    frames = decoded.T
    np.testing.assert_array_equal(sf.read(tmp_path / "b.wav", dtype="float32")[0], frames)
    np.testing.assert_allclose(np.loadtxt(tmp_path / "b.csv", delimiter=","), frames, rtol=1e-6)
    np.testing.assert_array_equal(np.fromfile(tmp_path / "b.f32", "<f4").reshape(-1, 2), frames)


def test_pipes_stdout_and_bare_buffers(tmp_path: Path) -> None:
    sf.write(tmp_path / "a.wav", recording(2), RATE, subtype="PCM_24")
    wav = (tmp_path / "a.wav").read_bytes()
    piped = run("compress", "--snr", "40", cwd=tmp_path, stdin=wav)
    assert piped.returncode == 0
    assert run("compress", "--snr", "40", "-c", "-k", "a.wav", cwd=tmp_path).stdout == piped.stdout
    assert not (tmp_path / "a.wav.tdw").exists()
    back = run("decompress", "-", cwd=tmp_path, stdin=piped.stdout)
    (tmp_path / "back.wav").write_bytes(back.stdout)
    info = sf.info(str(tmp_path / "back.wav"))
    assert (info.samplerate, info.channels, info.subtype, info.frames) == (RATE, 2, "PCM_24", 12000)

    bare = tidewell.compress_signal(recording(1)[:, 0])
    (tmp_path / "bare.tdw").write_bytes(bare)
    assert run("decompress", "bare.tdw", cwd=tmp_path).returncode == 0
    assert np.array_equal(np.load(tmp_path / "bare.npy"), tidewell.decompress_signal(bare))


def test_overwriting_needs_force(tmp_path: Path) -> None:
    np.save(tmp_path / "a.npy", recording(2).T)
    (tmp_path / "a.npy.tdw").write_bytes(b"precious")
    refused = run("compress", "a.npy", cwd=tmp_path)
    assert refused.returncode == 1
    assert errors(refused) == ["tidewell: a.npy.tdw: already exists; not overwritten (-f overwrites)"]
    assert (tmp_path / "a.npy.tdw").read_bytes() == b"precious"
    assert run("compress", "-f", "a.npy", cwd=tmp_path).returncode == 0
    assert tt.verify((tmp_path / "a.npy.tdw").read_bytes()) is None
    same = run("decompress", "-f", "a.npy.tdw", "-o", "a.npy.tdw", cwd=tmp_path)
    assert same.returncode == 1
    assert "is the input" in same.stderr.decode()


def test_several_inputs_with_bad_ones(tmp_path: Path) -> None:
    np.save(tmp_path / "good.npy", recording(2).T)
    sf.write(tmp_path / "good.wav", recording(1), RATE)
    (tmp_path / "words.csv").write_text("time,value\n1,2\n2,three\n")
    result = run("compress", "good.npy", "missing.wav", "words.csv", "good.wav", cwd=tmp_path)
    assert result.returncode == 1
    assert errors(result) == [
        "tidewell: missing.wav: No such file or directory",
        "tidewell: words.csv: line 3: 'three' is not a number",
    ]
    assert sorted(p.name for p in tmp_path.iterdir() if p.suffix == ".tdw") == ["good.npy.tdw", "good.wav.tdw"]
    assert not list(tmp_path.glob(".*"))  # no temporary file left behind


@pytest.mark.parametrize(
    "arguments",
    [
        [],
        ["compres", "x.wav"],
        ["compress", "--max-error", "-1", "x.wav"],
        ["compress", "--snr", "40", "--max-error", "0.1", "x.wav"],
        ["compress", "--scale", "13", "x.wav"],
        ["compress", "--method", "haar", "x.wav"],
        ["compress", "-o", "out.tdw", "x.wav", "y.wav"],
        ["decompress", "-c", "-o", "out.wav", "x.tdw"],
        ["report"],
        ["report", "x.wav", "--show", "9", "--scale", "8,9"],
    ],
)
def test_usage_errors(tmp_path: Path, arguments: list[str]) -> None:
    result = run(*arguments, cwd=tmp_path)
    assert result.returncode == 2
    assert len(errors(result)) == 1
    assert list(tmp_path.iterdir()) == []


# gzip's and xz's habits, and what a misnamed file or a folder is answered with: the command line,
# its exit status, its one line on stderr (None: nothing said), and the files there afterwards.
HABITS = [
    (["take.wav"], 0, None, ["take.wav", "take.wav.tdw", "old.wav.tdw", "renamed.wav", "sound.csv", "folder"]),
    (["-d", "-f", "old.wav.tdw"], 0, None, ["old.wav"]),
    (["-dc", "old.wav.tdw"], 0, None, []),
    (["-t", "old.wav.tdw"], 0, None, []),
    (["-tv", "old.wav.tdw"], 0, "old.wav.tdw: OK", []),
    (["test", "renamed.wav"], 0, None, []),
    (["-t", "take.wav"], 1, "tidewell: take.wav: not a tidewell container: it looks like a sound file, which "
     "tidewell compress codes", []),
    (["renamed.wav"], 1, "tidewell: renamed.wav: already compressed by tidewell: tidewell decompress restores "
     "it", []),
    (["sound.csv"], 1, "tidewell: sound.csv: line 1: not text (not UTF-8); it looks like a sound file, not CSV "
     "text", []),
    (["decompress", "folder"], 1, "tidewell: folder: is a folder; name the files in it (folder/*.tdw)", []),
    (["folder"], 1, "tidewell: folder: is a folder; name the files in it", []),
    (["frobnicate"], 1, "tidewell: frobnicate: No such file or directory", []),
    (["compress", "--max-error", "-1", "take.wav"], 2, "tidewell compress: argument --max-error: -1 is below 0: "
     "an error bound is 0 (lossless) or more (see tidewell compress --help)", []),
]  # fmt: skip


@pytest.mark.parametrize(
    ("arguments", "status", "said", "made"), HABITS, ids=lambda a: " ".join(a) if isinstance(a, list) else ""
)
def test_habits_of_other_compressors(
    tmp_path: Path, arguments: list[str], status: int, said: str | None, made: list[str]
) -> None:
    sf.write(tmp_path / "take.wav", recording(1), RATE, subtype="PCM_16")
    assert run("compress", "-o", "old.wav.tdw", "take.wav", cwd=tmp_path).returncode == 0
    (tmp_path / "renamed.wav").write_bytes((tmp_path / "old.wav.tdw").read_bytes())
    (tmp_path / "sound.csv").write_bytes((tmp_path / "take.wav").read_bytes())
    (tmp_path / "folder").mkdir()
    before = {p.name for p in tmp_path.iterdir()}
    result = run(*arguments, cwd=tmp_path)
    assert result.returncode == status
    assert errors(result) == ([] if said is None else [said])
    if "-c" in arguments or "-dc" in arguments:
        assert sf.info(io.BytesIO(result.stdout)).frames == len(recording(1))
    else:
        assert result.stdout == b""
    assert {p.name for p in tmp_path.iterdir()} == before | set(made)
    if arguments[0] == "-d":
        assert sf.read(tmp_path / "old.wav")[0].shape == sf.read(tmp_path / "take.wav")[0].shape


def test_damaged_container(tmp_path: Path) -> None:
    np.save(tmp_path / "a.npy", recording(2).T)
    assert run("compress", "--chunk", "4000", "a.npy", cwd=tmp_path).returncode == 0
    blob = bytearray((tmp_path / "a.npy.tdw").read_bytes())
    blob[len(blob) // 2] ^= 0x10
    (tmp_path / "bad.tdw").write_bytes(blob)
    for command in ("decompress", "info"):
        result = run(command, "bad.tdw", cwd=tmp_path)
        assert result.returncode == 1
        [line] = errors(result)
        assert line.startswith("tidewell: bad.tdw: chunk ") and "checksum" in line
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.npy", "a.npy.tdw", "bad.tdw"]
    (tmp_path / "cut.tdw").write_bytes(blob[:100])
    assert run("decompress", "cut.tdw", cwd=tmp_path).returncode == 1
    assert not (tmp_path / "cut").exists() and not (tmp_path / "cut.npy").exists()


def test_info_tells_what_is_inside(tmp_path: Path) -> None:
    frames = recording(2)
    frames[100:150, 1] = np.nan
    np.save(tmp_path / "a.npy", frames.T)
    compressed = run("compress", "--max-error", "0.01", "--rate", "8000", "--chunk", "5000", "a.npy", cwd=tmp_path)
    assert compressed.returncode == 0
    result = run("info", "--json", "a.npy.tdw", cwd=tmp_path)
    assert result.returncode == 0
    fields = json.loads(result.stdout)
    assert fields["shape"] == [2, 12000]
    assert fields["rate_hz"] == 8000
    assert fields["chunks"] == 6
    assert fields["target"] == {"kind": "max_error", "value": 0.01}
    assert (fields["gap_samples"], fields["gap_runs"], fields["checksums"]) == (50, 1, "ok")
    text = run("info", "a.npy.tdw", cwd=tmp_path).stdout.decode()
    assert "checksums   all hold" in text and "1.500 s at 8000 Hz" in text


def test_threads_give_the_same_bytes(tmp_path: Path) -> None:
    recording(2, frames=40000).astype("<f4").tofile(tmp_path / "a.f32")
    common = ["compress", "--channels", "2", "--max-error", "0.001", "--chunk", "4096", "-c", "a.f32"]
    one = run(*common, "-T", "1", cwd=tmp_path)
    two = run(*common, "-T", "2", cwd=tmp_path)
    assert one.returncode == two.returncode == 0
    assert one.stdout == two.stdout
    assert len(tt.describe(one.stdout).chunks) == 20
    (tmp_path / "a.tdw").write_bytes(one.stdout)
    restored = [run("decompress", "-T", threads, "-c", "a.tdw", cwd=tmp_path) for threads in "120"]
    assert restored[0].stdout == restored[1].stdout == restored[2].stdout
    np.testing.assert_array_equal(np.frombuffer(restored[0].stdout, "<f4"), tt.decode(one.stdout).T.ravel())
    reports = [run("report", "--channels", "2", "--chunk", "4096", "-T", t, "a.f32", cwd=tmp_path) for t in "12"]
    # the same sizes and errors whatever the threads; only the speeds differ
    assert [[line.split()[:6] for line in r.stdout.decode().splitlines()] for r in reports] == 2 * [
        [line.split()[:6] for line in reports[0].stdout.decode().splitlines()]
    ]


def test_report_and_plot(tmp_path: Path) -> None:
    sf.write(tmp_path / "a.wav", recording(2), RATE, subtype="PCM_16")
    result = run(
        "report",
        "a.wav",
        "--engine",
        "wavelet",
        "--max-error",
        "0.01,0.001,0.00000001",
        "--plot",
        "a.png",
        cwd=tmp_path,
    )
    assert result.returncode == 0, result.stderr
    lines = result.stdout.decode().splitlines()
    assert len(lines) == 5 and "not reachable" in lines[4]
    ratios = [float(line.split()[3].rstrip(":1")) for line in lines[2:4]]
    assert ratios[0] > ratios[1] > 1
    assert (tmp_path / "a.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert (tmp_path / "a.png").stat().st_size > 20000


def test_missing_extras_say_what_to_install(tmp_path: Path) -> None:
    blocked = tmp_path / "blocked"
    blocked.mkdir()
    for module in ("soundfile", "matplotlib"):
        (blocked / f"{module}.py").write_text("raise ImportError('not installed')\n")
    env = {**os.environ, "PYTHONPATH": str(blocked)}
    sf.write(tmp_path / "a.wav", recording(1), RATE)
    np.save(tmp_path / "a.npy", recording(1)[:, 0])
    result = run("compress", "a.wav", "a.npy", cwd=tmp_path, env=env)
    assert result.returncode == 1
    needs = "reading and writing sound files needs soundfile: pip install 'tidewell[audio]'"
    assert errors(result) == [f"tidewell: a.wav: {needs}"]
    assert (tmp_path / "a.npy.tdw").exists()
    plotted = run("report", "a.npy", "--plot", "a.png", cwd=tmp_path, env=env)
    assert plotted.returncode == 1
    assert errors(plotted) == ["tidewell: a.npy: --plot needs matplotlib: pip install 'tidewell[plot]'"]


def test_module_entry_point(tmp_path: Path) -> None:
    result = subprocess.run([sys.executable, "-m", "tidewell_tools", "--version"], capture_output=True, check=True)
    assert result.stdout.decode().startswith("tidewell ")


@pytest.mark.skipif(not shutil.which("flac"), reason="needs the flac and metaflac programs")
def test_tags_written_by_flac_come_back(tmp_path: Path) -> None:
    sf.write(tmp_path / "take.wav", recording(2), RATE, subtype="PCM_16")
    tags = {"TITLE": "Take one", "ARTIST": "The quartet", "ALBUM": "Rehearsals", "DATE": "2026", "GENRE": "Chamber",
            "COMMENT": "second mic moved"}  # fmt: skip
    made = subprocess.run(
        ["flac", "-s", *(f"--tag={name}={value}" for name, value in tags.items()), "-o", "take.flac", "take.wav"],
        cwd=tmp_path,
        check=False,
    )
    assert made.returncode == 0
    assert run("compress", "--lossless", "take.flac", cwd=tmp_path).returncode == 0
    assert run("decompress", "-o", "back.flac", "take.flac.tdw", cwd=tmp_path).returncode == 0
    exported = subprocess.run(
        ["metaflac", "--export-tags-to=-", "back.flac"], cwd=tmp_path, capture_output=True, text=True, check=True
    )
    back = dict(line.split("=", 1) for line in exported.stdout.splitlines())
    assert {name.upper(): value for name, value in back.items()} == tags
    np.testing.assert_array_equal(sf.read(tmp_path / "back.flac")[0], sf.read(tmp_path / "take.flac")[0])
