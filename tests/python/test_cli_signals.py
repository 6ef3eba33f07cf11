"""Ctrl-C and SIGTERM at random moments of a two-thread compress and decompress of sound files,
many times over: every run stops with its one line and status, leaving no process and no file."""

from __future__ import annotations

import os
import random
import signal
import subprocess
import time
from pathlib import Path

import numpy as np
import pytest
import soundfile as sf
from command import TIDEWELL, recording

RUNS = 10  # of each case, each stopped at its own moment
STOPS = {signal.SIGINT: (130, "tidewell: interrupted"), signal.SIGTERM: (143, "tidewell: stopped by SIGTERM")}


@pytest.fixture(scope="module")
def recordings(tmp_path_factory: pytest.TempPathFactory) -> Path:
    folder = tmp_path_factory.mktemp("long")
    # 4 million frames of two channels: long enough that every stop below comes before the end
    frames = np.tile(recording(2, frames=250_000), (16, 1))
    sf.write(folder / "long.wav", frames, 8000, subtype="PCM_16")
    command = [str(TIDEWELL), "compress", "-q", "--chunk", "100000", "long.wav"]
    subprocess.run(command, cwd=folder, check=True)
    return folder


def group_members(group: int) -> list[int]:
    """Processes still in the process group ``group``: a worker left behind would be one."""
    members = []
    for entry in Path("/proc").iterdir():
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if entry.name.isdigit() and int(fields[2]) == group:
            members.append(int(entry.name))
    return members


def stop_at_random(folder: Path, arguments: list[str], output: str, stop: signal.Signals, seed: int) -> None:
    for name in os.listdir(folder):
        if name not in ("long.wav", "long.wav.tdw"):
            os.unlink(folder / name)
    process = subprocess.Popen(
        [str(TIDEWELL), *arguments, "-T", "2", "-q"], cwd=folder, stderr=subprocess.PIPE, start_new_session=True
    )
    deadline = time.monotonic() + 60
    while not any(name.endswith(".part") for name in os.listdir(folder)) and process.poll() is None:
        assert time.monotonic() < deadline
        time.sleep(0.002)
    time.sleep(random.Random(seed).uniform(0.0, 0.7))  # the work takes about that long here
    process.send_signal(stop)
    _, stderr = process.communicate(timeout=60)
    assert group_members(process.pid) == []
    left = sorted(set(os.listdir(folder)) - {"long.wav", "long.wav.tdw"})
    status, message = STOPS[stop]
    if left == [output]:  # finished before the signal came, or as the command was closing down
        assert process.returncode in (0, -stop, status)
        return
    assert (process.returncode, stderr.decode().splitlines()) == (status, [message])
    assert left == []


@pytest.mark.parametrize("stop", list(STOPS))
@pytest.mark.parametrize(
    ("arguments", "output"),
    [
        (["compress", "--snr", "60", "--chunk", "100000", "-o", "out.tdw", "long.wav"], "out.tdw"),
        (["decompress", "-o", "out.wav", "long.wav.tdw"], "out.wav"),
    ],
)
def test_stopped_at_random_moments(recordings: Path, arguments: list[str], output: str, stop: signal.Signals) -> None:
    for run in range(RUNS):
        stop_at_random(recordings, arguments, output, stop, seed=run * 31 + stop)


def test_stopped_while_it_starts(recordings: Path) -> None:
    # Before any file is open: while NumPy and the codec load, and while the options are read.
    for delay in np.linspace(0.06, 0.4, 12):
        process = subprocess.Popen(
            [str(TIDEWELL), "compress", "-q", "-o", "out.tdw", "long.wav"], cwd=recordings, stderr=subprocess.PIPE
        )
        time.sleep(delay)
        process.send_signal(signal.SIGINT)
        _, stderr = process.communicate(timeout=60)
        assert (process.returncode, stderr.decode().splitlines()) == (130, ["tidewell: interrupted"]), delay
        assert sorted(os.listdir(recordings)) == ["long.wav", "long.wav.tdw"]
