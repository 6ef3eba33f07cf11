"""The predictive engine beside its peers, on recorded signals and made ones: bits per sample at
55, 60 and 70 dB SNR and lossless, and encode/decode speed near 60 dB.

Each lossy codec's bound is swept (scaled to the signal's standard deviation); its bits per sample
at a target SNR are interpolated on its measured curve, the fewest bits that reach each quality
(a lossless point reaches every quality), and "-" means the sweep never reached it. SNR is the
signal's variance over the mean squared error, in dB. Lossless: the engine with bound 0, FLAC
(`flac -8`, through a WAV file) on 16-bit signals, pcodec on integer and float64 signals.

Speeds are at each codec's sweep point nearest 60 dB, the fastest of five calls, in CPU time of
the calling thread (one thread). MB/s count 4 bytes a sample whatever the type (the float32 MB/s
of bench/peers.py); SZ3 and zfp get float32 input for integer signals. The engine runs as the C++
program bench/predictive_bench.cpp (built with TIDEWELL_BUILD_BENCH), on a raw file of the
signal in its own type; the peers run through their Python bindings.

Installs nothing: scripts/bench installs the peers (pysz, zfpy, pcodec) into its environment;
any that does not import is listed as skipped.

Usage: python bench/predictive_peers.py --tool build/bench/bench/predictive_bench [--samples N]
"""

from __future__ import annotations

import argparse
import importlib
import shutil
import subprocess
import tempfile
import time
import wave
from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import numpy as np
import real_signals
import signals
from timing import best_seconds

TARGETS = (55.0, 60.0, 70.0)
SPEED_TARGET = 60.0
RELATIVE_BOUNDS = np.geomspace(3e-6, 3e-2, 25)
REPEATS = 5


@dataclass
class Signal:
    name: str
    samples: np.ndarray
    rate: int  # for the WAV file FLAC reads


@dataclass
class Point:
    bound: float
    bits: float
    snr: float
    encode: float  # seconds
    decode: float


def snr_db(x: np.ndarray, y: np.ndarray) -> float:
    x64 = x.astype(np.float64)
    noise = float(np.mean((x64 - y.astype(np.float64)) ** 2))
    return float("inf") if noise == 0 else 10.0 * float(np.log10(np.var(x64) / noise))


def bits_at(points: list[Point], target: float) -> float | None:
    """The fewest bits reaching `target` dB, interpolated linearly between measured points."""
    frontier: list[tuple[float, float]] = []
    for p in sorted(points, key=lambda p: p.bits):
        if not frontier or p.snr > frontier[-1][0]:
            frontier.append((p.snr, p.bits))
    for i, (snr, bits) in enumerate(frontier):
        if snr >= target:
            if i == 0 or not np.isfinite(snr):
                return bits
            s0, b0 = frontier[i - 1]
            return b0 + (bits - b0) * (target - s0) / (snr - s0)
    return None


def nearest(points: list[Point], target: float) -> Point | None:
    finite = [p for p in points if np.isfinite(p.snr)]
    return min(finite, key=lambda p: abs(p.snr - target)) if finite else None


def engine_points(tool: Path, x: np.ndarray, bounds: list[float], folder: Path) -> list[Point]:
    path = folder / "signal.raw"
    x.tofile(path)
    text = [str(b) for b in bounds]
    out = subprocess.run(
        [str(tool), str(path), x.dtype.name, str(REPEATS), *text], check=True, capture_output=True, text=True
    ).stdout
    points = []
    for line in out.splitlines():
        bound, size, snr, _, encode, decode = line.split()
        points.append(Point(float(bound), 8.0 * int(size) / x.size, float(snr), float(encode), float(decode)))
    return points


def lossy_peer(
    x: np.ndarray,
    bounds: list[float],
    compress: Callable[[np.ndarray, float], bytes],
    decompress: Callable[[bytes, np.ndarray], np.ndarray],
) -> list[Point]:
    points = []
    for bound in bounds:
        blob = compress(x, bound)
        points.append(Point(bound, 8.0 * len(blob) / x.size, snr_db(x, decompress(blob, x)), 0.0, 0.0))
    near = nearest(points, SPEED_TARGET)
    if near is not None:
        blob = compress(x, near.bound)
        near.encode = best_seconds(lambda: compress(x, near.bound), REPEATS, time.thread_time)
        near.decode = best_seconds(lambda: decompress(blob, x), REPEATS, time.thread_time)
    return points


def sz3() -> tuple[Callable[[np.ndarray, float], bytes], Callable[[bytes, np.ndarray], np.ndarray]]:
    pysz: Any = importlib.import_module("pysz")

    def compress(x: np.ndarray, bound: float) -> bytes:
        config = pysz.szConfig(x.shape)
        config.errorBoundMode = pysz.szErrorBoundMode.ABS
        config.absErrorBound = bound
        return bytes(pysz.sz.compress(x, config)[0].tobytes())

    def decompress(blob: bytes, x: np.ndarray) -> np.ndarray:
        return np.asarray(pysz.sz.decompress(np.frombuffer(blob, np.uint8), x.dtype, x.shape)[0])

    return compress, decompress


def zfp() -> tuple[Callable[[np.ndarray, float], bytes], Callable[[bytes, np.ndarray], np.ndarray]]:
    zfpy: Any = importlib.import_module("zfpy")

    def compress(x: np.ndarray, bound: float) -> bytes:
        return bytes(zfpy.compress_numpy(x, tolerance=bound))

    def decompress(blob: bytes, x: np.ndarray) -> np.ndarray:
        return np.asarray(zfpy.decompress_numpy(blob))

    return compress, decompress


def pcodec_bits(x: np.ndarray) -> float | None:
    try:
        pcodec: Any = importlib.import_module("pcodec")
    except ImportError:
        return None
    blob = pcodec.standalone.simple_compress(np.ascontiguousarray(x), pcodec.ChunkConfig())
    return 8.0 * len(blob) / x.size


def flac_bits(signal: Signal, folder: Path) -> float | None:
    if signal.samples.dtype != np.int16 or shutil.which("flac") is None:
        return None
    wav, flac = folder / "signal.wav", folder / "signal.flac"
    with wave.open(str(wav), "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(signal.rate)
        f.writeframes(signal.samples.astype("<i2").tobytes())
    subprocess.run(["flac", "-8", "-f", "-s", "-o", str(flac), str(wav)], check=True)
    return 8.0 * flac.stat().st_size / signal.samples.size


def test_signals(n: int) -> list[Signal]:
    found: list[Signal] = []
    for name, samples, rate in [
        ("instruments (int16)", real_signals.instruments(n), 44100),
        ("speech 8 kHz (int16)", real_signals.speech(n), 8000),
        ("ECG counts (uint16)", real_signals.ecg_counts(), 360),
        ("ECG mV (float64)", real_signals.ecg_millivolts(), 360),
    ]:
        if samples is not None:
            found.append(Signal(name, samples, rate))
    ecg = real_signals.ecg_millivolts()
    if ecg is not None:
        found.append(Signal("ECG mV, 1,024 samples", ecg[:1024], 360))
    found += [
        Signal("sensor series (float32)", signals.sensor(n), 1),
        Signal("made ECG (float32)", signals.ecg(n), 500),
        Signal("made music (float32)", signals.music(n), 44100),
        Signal("random walk (float32)", signals.random_walk(n), 1),
        Signal("white noise (float32)", signals.white_noise(n), 1),
    ]
    speech = signals.speech(n)
    if speech is not None:
        found.append(Signal("made speech (float32)", speech, 22050))
    return found


def cell(value: float | None) -> str:
    return "-" if value is None else f"{value:.2f}"


def speed(point: Point | None, n: int) -> tuple[float, float] | None:
    if point is None or point.encode <= 0 or point.decode <= 0:
        return None
    return 4 * n / point.encode / 1e6, 4 * n / point.decode / 1e6


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", type=Path, required=True, help="the predictive_bench program")
    parser.add_argument("--samples", type=int, default=1 << 20)
    args = parser.parse_args()

    peers: dict[str, tuple[Callable[[np.ndarray, float], bytes], Callable[[bytes, np.ndarray], np.ndarray]]] = {}
    for name, factory in (("SZ3", sz3), ("zfp", zfp)):
        try:
            peers[name] = factory()
        except ImportError as missing:
            print(f"skipped {name}: {missing}")

    print("bits/sample at 55 | 60 | 70 dB; lossless; speed near 60 dB in MB/s of 4-byte samples (encode/decode)\n")
    with tempfile.TemporaryDirectory() as folder_name:
        folder = Path(folder_name)
        for signal in test_signals(args.samples):
            x = signal.samples
            std = float(np.std(x.astype(np.float64)))
            bounds = [float(r * std) for r in RELATIVE_BOUNDS]
            ours = engine_points(args.tool, x, [0.0, *bounds], folder)
            print(f"{signal.name}, {x.size} samples")
            mine = speed(nearest(ours, SPEED_TARGET), x.size)
            print(
                f"  {'engine':8s} "
                + " | ".join(cell(bits_at(ours, t)) for t in TARGETS)
                + f"; lossless {ours[0].bits:.2f}"
                + ("" if mine is None else f"; {mine[0]:.0f}/{mine[1]:.0f} MB/s")
            )
            float_x = x if x.dtype.kind == "f" else x.astype(np.float32)
            for name, (compress, decompress) in peers.items():
                points = lossy_peer(float_x, bounds, compress, decompress)
                theirs = speed(nearest(points, SPEED_TARGET), x.size)
                line = f"  {name:8s} " + " | ".join(cell(bits_at(points, t)) for t in TARGETS)
                if theirs is not None:
                    line += f"; {theirs[0]:.0f}/{theirs[1]:.0f} MB/s"
                    if mine is not None:
                        line += f" (engine {mine[0] / theirs[0]:.2f}x / {mine[1] / theirs[1]:.2f}x)"
                print(line)
            lossless = {
                "FLAC -8": flac_bits(signal, folder),
                "pcodec": pcodec_bits(x) if x.dtype.kind in "iu" or x.dtype == np.float64 else None,
            }
            found = [f"{k} {v:.2f}" for k, v in lossless.items() if v is not None]
            if found:
                print("  lossless: " + ", ".join(found))
            print()


if __name__ == "__main__":
    main()
