"""The synthetic signals of the benchmarks, the tests and the demo, all made here (speech by the
espeak-ng program when present), so that anyone can rerun the figures without downloading data.
Recorded signals are in real_signals.py."""

from __future__ import annotations

import shutil
import subprocess
import tempfile
import wave
from pathlib import Path

import numpy as np


def ecg_like(seconds: float, rate: float, seed: int = 1) -> np.ndarray:
    """Heartbeats (P wave, QRS complex, T wave) at a wandering rate, baseline drift, mains hum and
    sensor noise, in millivolts."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * rate)) / rate
    signal = np.zeros_like(t)
    beat = 0.0
    while beat < seconds:
        for offset, width, height in (
            (-0.2, 0.025, 0.12),
            (-0.03, 0.008, -0.1),
            (0.0, 0.01, 1.1),
            (0.03, 0.008, -0.25),
            (0.25, 0.04, 0.3),
        ):
            start, stop = np.searchsorted(t, [beat + offset - 5 * width, beat + offset + 5 * width])
            signal[start:stop] += height * np.exp(-0.5 * ((t[start:stop] - beat - offset) / width) ** 2)
        beat += 60.0 / (70.0 + 8.0 * np.sin(beat / 20.0)) + rng.normal(0.0, 0.02)
    signal += 0.15 * np.sin(2 * np.pi * 0.25 * t) + 0.02 * np.sin(2 * np.pi * 50.0 * t)
    signal += rng.normal(0.0, 0.01, t.size)
    return signal


def recording(shape: tuple[int, ...], dtype: str = "float64", seed: int = 5) -> np.ndarray:
    """Slow waves, a random walk and a little noise on every row (the last axis is time)."""
    rng = np.random.default_rng(seed)
    t = np.arange(shape[-1])
    rows = np.sin(t / 37.0) + 0.3 * np.sin(t / 5.3) + 0.02 * rng.standard_normal(shape).cumsum(axis=-1)
    return (rows + 0.01 * rng.standard_normal(shape)).astype(dtype)


def random_walk(n: int, seed: int = 42) -> np.ndarray:
    """A Gaussian random walk, float32: the shape of many drifting sensor series."""
    return np.cumsum(np.random.default_rng(seed).normal(size=n)).astype(np.float32)


def sensor(n: int, rate: float = 1.0, seed: int = 3) -> np.ndarray:
    """A smooth sensor series: a daily cycle at one sample per second, slow weather drift, and a
    little measurement noise."""
    t = np.arange(n) / rate
    rng = np.random.default_rng(seed)
    walk = np.cumsum(rng.normal(0.0, 0.01, n + 3600))
    drift = (np.cumsum(walk)[3600:] - np.cumsum(walk)[:n]) / 3600.0  # hourly moving average
    return (20.0 + 5.0 * np.sin(2 * np.pi * t / 86400.0) + drift + rng.normal(0.0, 0.02, n)).astype(np.float32)


def music(n: int, rate: float = 44100.0, seed: int = 5) -> np.ndarray:
    """Plucked notes with decaying harmonics, some overlapping, and a quiet noise floor."""
    rng = np.random.default_rng(seed)
    out = np.zeros(n)
    start = 0
    while start < n:
        length = min(n - start, int(rate * rng.uniform(0.2, 1.0)))
        t = np.arange(length) / rate
        pitch = 110.0 * 2.0 ** (rng.integers(0, 36) / 12.0)
        note = sum(np.sin(2 * np.pi * k * pitch * t) / k for k in range(1, 7))
        out[start : start + length] += 0.3 * note * np.exp(-3.0 * t)
        start += max(1, int(length * rng.uniform(0.5, 1.0)))
    return (out + rng.normal(0.0, 1e-3, n)).astype(np.float32)


def white_noise(n: int, seed: int = 9) -> np.ndarray:
    return np.random.default_rng(seed).normal(size=n).astype(np.float32)


def ecg(n: int, rate: float = 500.0) -> np.ndarray:
    return np.asarray(ecg_like(n / rate + 1.0, rate)[:n], dtype=np.float32)


SPEECH_TEXT = (
    "The quick brown fox jumps over the lazy dog. A signal is a function that conveys information "
    "about a phenomenon. Sensors, microphones and electrodes all turn the world into numbers, and "
    "those numbers pile up quickly, which is why we compress them. Seismometers listen to the "
    "ground for days on end; heart monitors record every beat of a patient's week; weather "
    "stations sample the wind, the rain and the pressure every second of the year. Most of that "
    "data is smooth, and most of its detail is noise, so a good compressor keeps the shape and "
    "lets the noise go. How much it may let go depends on what the data is for: a doctor needs "
    "the spikes, a climatologist the averages, and an engineer the extremes. Twelve wizards "
    "quickly jolted the boxing frogs, while seven zebras vexed the quiet jumping dwarves. "
)


def speech(n: int) -> np.ndarray | None:
    """Speech from the espeak-ng synthesiser at 22050 Hz, at most n samples (the text is read once:
    a repeated recording would flatter codecs that find long repeats); None without espeak-ng."""
    program = shutil.which("espeak-ng")
    if program is None:
        return None
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "speech.wav"
        subprocess.run([program, "-w", str(path), SPEECH_TEXT], check=True, capture_output=True)
        with wave.open(str(path)) as f:
            frames = np.frombuffer(f.readframes(f.getnframes()), dtype="<i2")
    return (frames[:n] / 32768.0).astype(np.float32)
