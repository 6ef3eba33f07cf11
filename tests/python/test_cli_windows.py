"""tidewell decompress --start/--stop/--channels: the window of the whole restored file, in seconds
where the rate is recorded and samples where not, written as the same kind of file."""

from __future__ import annotations

from pathlib import Path

import numpy as np
import pytest
import soundfile as sf
import tidewell
from command import RATE, errors, recording, run


@pytest.fixture
def files(tmp_path: Path) -> Path:
    frames = recording(3, frames=20000)
    sf.write(tmp_path / "a.wav", frames, RATE, subtype="PCM_24")
    np.save(tmp_path / "b.npy", np.round(frames.T * 1000).astype(np.int16))
    (tmp_path / "c.tdw").write_bytes(tidewell.compress_signal(frames[:, 0].astype(np.float32)))
    for name in ("a.wav", "b.npy"):
        assert run("compress", "-q", "--chunk", "3000", name, cwd=tmp_path).returncode == 0
    return tmp_path


def _wav(path: Path) -> np.ndarray:
    return sf.read(path, always_2d=True)[0].T


@pytest.mark.parametrize(
    ("name", "window", "rows", "samples"),
    [
        ("a.wav", ["--start", "0.5", "--stop", "1.25"], [0, 1, 2], slice(4000, 10000)),
        ("a.wav", ["--start", "2.1", "--channels", "2,0"], [2, 0], slice(16800, None)),
        ("b.npy", ["--stop", "2999", "--channels", "1"], [1], slice(0, 2999)),
        ("b.npy", ["--start", "2999", "--stop", "9001"], [0, 1, 2], slice(2999, 9001)),
        ("c.tdw", ["--start", "10", "--stop", "90000"], None, slice(10, None)),
    ],
)
def test_window_of_the_whole(files: Path, name: str, window: list[str], rows: list[int] | None, samples: slice) -> None:
    suffix = Path(name).suffix if name != "c.tdw" else ".npy"
    stored = name + ".tdw" if name != "c.tdw" else name
    for output, extra in ((f"whole{suffix}", []), (f"part{suffix}", window)):
        result = run("decompress", "-q", "-o", output, *extra, stored, cwd=files)
        assert result.returncode == 0, errors(result)
    load = _wav if suffix == ".wav" else np.load
    whole, part = load(files / f"whole{suffix}"), load(files / f"part{suffix}")
    expected = whole[samples] if rows is None else whole[rows][:, samples]
    assert part.dtype == whole.dtype
    np.testing.assert_array_equal(part, expected)
    if suffix == ".wav":
        assert (sf.info(str(files / "part.wav")).samplerate, sf.info(str(files / "part.wav")).subtype) == (
            RATE,
            "PCM_24",
        )


@pytest.mark.parametrize(
    ("name", "window", "message"),
    [
        ("b.npy.tdw", ["--start", "0.5"], "no sample rate recorded: --start and --stop count samples, not 0.5"),
        ("b.npy.tdw", ["--channels", "0,3"], "--channels 3: the recording has 3 (0 to 2)"),
        ("a.wav.tdw", ["--start", "1", "--stop", "1"], "the window holds no samples of a recording of 2.5 s"),
        ("b.npy.tdw", ["--start", "20000"], "the window holds no samples of a recording of 20000 samples"),
    ],
)
def test_refused_windows(files: Path, name: str, window: list[str], message: str) -> None:
    result = run("decompress", "-o", "out.npy", *window, name, cwd=files)
    assert result.returncode == 1
    assert errors(result) == [f"tidewell: {name}: {message}"]
    assert not (files / "out.npy").exists()
