"""tidewell beside other lossy codecs for floating-point signals: the bits per sample each needs
for 30, 40, 50 and 60 dB SNR, and its compress/decompress speed near 50 dB.

Installs nothing: every peer that imports is measured, the others are listed as skipped
(scripts/bench installs them into the benchmark's own environment). Each codec's quality knob is
swept; its bits per sample at a target SNR are interpolated on its measured curve (the best size
reached at each quality), and "-" means the sweep never reached that quality. SNR is the signal's
variance over the mean squared error, in dB. Speeds are in MB/s of float32 input, the best of
three calls, at the sweep point nearest 50 dB.

Usage: python bench/peers.py [--samples 1048576]
"""

from __future__ import annotations

import argparse
import importlib
import itertools
import zlib
from collections.abc import Callable, Iterable
from dataclasses import dataclass

import numpy as np
import signals
from tidewell import CompressionOptions, compress_signal, decompress_signal
from timing import best_seconds

TARGETS = (30.0, 40.0, 50.0, 60.0)
# For one knob value: a compress thunk and a decompress function.
Calls = tuple[Callable[[], bytes], Callable[[bytes], np.ndarray]]
Codec = Callable[[np.ndarray, float], Calls]


def snr_db(x: np.ndarray, y: np.ndarray) -> float:
    x64 = x.astype(np.float64)
    noise = np.mean((x64 - y.astype(np.float64)) ** 2)
    return float("inf") if noise == 0 else 10.0 * np.log10(np.var(x64) / noise)


# Each codec: a sweep of its knob, and for one knob value a compress thunk and a decompress
# function. Error bounds are scaled to the signal's standard deviation.


def tidewell_codec() -> tuple[Iterable[float], Codec]:
    def make(x: np.ndarray, multiplier: float) -> Calls:
        options = CompressionOptions(quant_multiplier=multiplier)
        return (lambda: compress_signal(x, options)), decompress_signal

    return np.geomspace(2.0, 2.0**16, 31), make


def zfpy_codec() -> tuple[Iterable[float], Codec]:
    zfpy = importlib.import_module("zfpy")

    def make(x: np.ndarray, relative: float) -> Calls:
        tolerance = relative * float(np.std(x))
        return (lambda: zfpy.compress_numpy(x, tolerance=tolerance)), zfpy.decompress_numpy

    return np.geomspace(1e-5, 0.3, 31), make


def sz3_codec() -> tuple[Iterable[float], Codec]:
    pysz = importlib.import_module("pysz")

    def make(x: np.ndarray, relative: float) -> Calls:
        config = pysz.szConfig(x.shape)
        config.errorBoundMode = pysz.szErrorBoundMode.ABS
        config.absErrorBound = relative * float(np.std(x))

        def compress() -> bytes:
            return bytes(pysz.sz.compress(x, config)[0].tobytes())

        def decompress(blob: bytes) -> np.ndarray:
            return np.asarray(pysz.sz.decompress(np.frombuffer(blob, np.uint8), np.float32, x.shape)[0])

        return compress, decompress

    return np.geomspace(1e-5, 0.3, 31), make


def fpzip_codec() -> tuple[Iterable[float], Codec]:
    fpzip = importlib.import_module("fpzip")

    def make(x: np.ndarray, precision: float) -> Calls:
        return (lambda: fpzip.compress(x, precision=int(precision))), lambda blob: fpzip.decompress(blob).ravel()

    return range(6, 33, 1), make


def pywavelets_zlib_codec() -> tuple[Iterable[float], Codec]:
    """The do-it-yourself baseline: a Daubechies-4 wavelet decomposition, uniform quantisation
    to 32-bit integers, zlib level 6."""
    pywt = importlib.import_module("pywt")

    def make(x: np.ndarray, relative: float) -> Calls:
        step = relative * float(np.std(x))
        coeffs = pywt.wavedec(x, "db4", mode="periodization")
        array, slices = pywt.coeffs_to_array(coeffs)

        def compress() -> bytes:
            flat, _ = pywt.coeffs_to_array(pywt.wavedec(x, "db4", mode="periodization"))
            return zlib.compress(np.round(flat / step).astype(np.int32).tobytes(), 6)

        def decompress(blob: bytes) -> np.ndarray:
            flat = np.frombuffer(zlib.decompress(blob), np.int32).astype(np.float32) * step
            parts = pywt.array_to_coeffs(flat, slices, output_format="wavedec")
            return np.asarray(pywt.waverec(parts, "db4", mode="periodization")[: x.size])

        del array
        return compress, decompress

    return np.geomspace(1e-4, 3.0, 31), make


def bitround_zstd_codec() -> tuple[Iterable[float], Codec]:
    numcodecs = importlib.import_module("numcodecs")

    def make(x: np.ndarray, keepbits: float) -> Calls:
        round_ = numcodecs.BitRound(keepbits=int(keepbits))
        zstd = numcodecs.Zstd(level=3)
        compress = lambda: bytes(zstd.encode(round_.encode(x)))  # noqa: E731
        decompress = lambda blob: np.frombuffer(zstd.decode(blob), np.float32)  # noqa: E731
        return compress, decompress

    return range(1, 24), make


CODECS: dict[str, Callable[[], tuple[Iterable[float], Codec]]] = {
    "tidewell": tidewell_codec,
    "zfpy": zfpy_codec,
    "pysz (SZ3)": sz3_codec,
    "fpzip": fpzip_codec,
    "PyWavelets+zlib": pywavelets_zlib_codec,
    "numcodecs BitRound+Zstd": bitround_zstd_codec,
}


def bits_at(points: list[tuple[float, float]], target: float) -> float | None:
    """Bits per sample at `target` dB on the frontier of (snr, bits) points: for each quality, the
    fewest bits that reach it, interpolated linearly between measured points."""
    frontier: list[tuple[float, float]] = []
    for snr, bits in sorted(points, key=lambda p: p[1]):
        if np.isfinite(snr) and (not frontier or snr > frontier[-1][0]):
            frontier.append((snr, bits))
    for (s0, b0), (s1, b1) in itertools.pairwise(frontier):
        if s0 <= target <= s1:
            return b0 + (b1 - b0) * (target - s0) / (s1 - s0)
    return None


@dataclass
class Measured:
    bits: list[float | None]  # at each of TARGETS
    # At the sweep point nearest 50 dB, when one reached a finite SNR: SNR, compress and
    # decompress MB/s.
    speed: tuple[float, float, float] | None


def measure(x: np.ndarray, knobs: Iterable[float], make: Codec) -> Measured:
    points = []
    nearest: tuple[float, float] | None = None  # (|snr - 50|, knob)
    for knob in knobs:
        compress, decompress = make(x, knob)
        blob = compress()
        snr = snr_db(x, decompress(blob))
        points.append((snr, 8.0 * len(blob) / x.size))
        if np.isfinite(snr) and (nearest is None or abs(snr - 50.0) < nearest[0]):
            nearest = (abs(snr - 50.0), knob)
    result = Measured([bits_at(points, t) for t in TARGETS], None)
    if nearest is not None:
        compress, decompress = make(x, nearest[1])
        blob = compress()
        result.speed = (
            snr_db(x, decompress(blob)),
            x.nbytes / best_seconds(compress) / 1e6,
            x.nbytes / best_seconds(lambda: decompress(blob)) / 1e6,
        )
    return result


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--samples", type=int, default=1 << 20)
    args = parser.parse_args()

    n = args.samples
    available = {}
    for name, factory in CODECS.items():
        try:
            available[name] = factory()
        except ImportError as missing:
            print(f"skipped {name}: {missing}")
    inputs = {
        "ECG (500 Hz)": signals.ecg(n),
        "speech (22.05 kHz)": signals.speech(n),
        "music (44.1 kHz)": signals.music(n),
        "sensor series": signals.sensor(n),
        "white noise": signals.white_noise(n),
    }
    print(f"\n{n} float32 samples per signal\n")
    header = " | ".join(f"{t:.0f} dB" for t in TARGETS)
    print(f"| signal | codec | {header} | SNR used | compress MB/s | decompress MB/s |")
    print("|---|---|" + "---:|" * (len(TARGETS) + 3))
    for signal_name, x in inputs.items():
        if x is None:
            print(f"skipped {signal_name}: espeak-ng is not installed")
            continue
        for codec_name, (knobs, make) in available.items():
            r = measure(x, knobs, make)
            bits = " | ".join("-" if b is None else f"{b:.2f}" for b in r.bits)
            speed = "- | - | -" if r.speed is None else "{:.1f} | {:.0f} | {:.0f}".format(*r.speed)
            print(f"| {signal_name} | {codec_name} | {bits} | {speed} |", flush=True)


if __name__ == "__main__":
    main()
