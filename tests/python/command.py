"""Running the installed ``tidewell`` command the way a user does, on recordings made here."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path
from typing import Any

import numpy as np

TIDEWELL = Path(sys.executable).with_name("tidewell")
RATE = 8000


def run(*args: str | Path, cwd: Path, stdin: bytes | None = None, env: dict[str, str] | None = None) -> Any:
    command = [str(TIDEWELL), *map(str, args)]
    return subprocess.run(command, cwd=cwd, input=stdin, capture_output=True, timeout=120, env=env, check=False)


def errors(result: Any) -> list[str]:
    return result.stderr.decode().splitlines()


def recording(channels: int, frames: int = 12000, seed: int = 3) -> np.ndarray:
    """Frames x channels in full scale: tones, a slow swell and a little noise."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames) / RATE
    rows = [
        0.4 * np.sin(2 * np.pi * (220 + 110 * c) * t) * (0.6 + 0.4 * np.sin(2 * np.pi * 0.7 * t))
        + 0.02 * rng.standard_normal(frames)
        for c in range(channels)
    ]
    return np.stack(rows, axis=1)
