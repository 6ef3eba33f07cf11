"""End-to-end speed and memory of compress_signal and decompress_signal at default options, on a
random walk of 1M to 64M float32 samples and on recorded signals (bench/real_signals.py): the
instrument recordings at 1M, 8M and 64M samples, all the spoken prompts (about 10M samples at
8 kHz) and the Holter ECG (108,000 samples), the 16-bit ones as float32 / 32768.

Each case runs in a fresh subprocess, so that its peak memory is its own: after the input is made,
the peak resident set is reset (Linux /proc/self/clear_refs), and the peak reached during the call
is reported above what was resident before it, less the call's output. Times are the minimum of
repeated calls. A recorded signal whose package is missing is skipped.

Usage: python bench/end_to_end.py [--sizes 1,4,8,64] [--instrument-sizes 1,8,64]
                                  [--signals walk,instruments,speech,ecg]
(sizes in units of 2^20 samples)
"""

from __future__ import annotations

import argparse
import gc
import json
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable
from pathlib import Path
from typing import Any

import numpy as np
import real_signals
from signals import random_walk
from tidewell import compress_signal, decompress_signal


def _pcm16(samples: np.ndarray | None) -> np.ndarray | None:
    return None if samples is None else (samples.astype(np.float32) / np.float32(32768))


def make_signal(name: str, n: int | None) -> np.ndarray | None:
    """The float32 samples of a case, or None when its recording is not installed."""
    if name == "walk":
        assert n is not None
        return random_walk(n)
    if name == "instruments":
        assert n is not None
        return _pcm16(real_signals.instruments(n))
    if name == "speech":
        return _pcm16(real_signals.speech(n if n is not None else sys.maxsize))
    ecg = real_signals.ecg_millivolts()
    return None if ecg is None else ecg.astype(np.float32)


def _status(field: str) -> int:
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(field)


def _measure(call: Callable[[], bytes | np.ndarray], repeats: int) -> tuple[float, int, int]:
    """(best seconds, peak bytes above the resident set before the first call, output bytes)."""
    gc.collect()
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # resets the peak resident set to the current one
    before = _status("VmRSS")
    started = time.perf_counter()
    result = call()
    best = time.perf_counter() - started
    peak = _status("VmHWM") - before
    size = len(result) if isinstance(result, bytes) else result.nbytes
    del result
    for _ in range(repeats - 1):
        started = time.perf_counter()
        result = call()
        best = min(best, time.perf_counter() - started)
        del result
    return best, peak, size


def child(direction: str, name: str, n: int | None, blob_path: str) -> None:
    samples = make_signal(name, n)
    if samples is None:
        print(json.dumps(None))
        return
    repeats = 5 if len(samples) <= 8 << 20 else 2
    if direction == "prepare":
        Path(blob_path).write_bytes(compress_signal(samples))
        print(json.dumps(len(samples)))
        return
    if direction == "compress":
        seconds, peak, out = _measure(lambda: compress_signal(samples), repeats)
        input_bytes = samples.nbytes
        ratio = (peak - out) / input_bytes
    else:
        # The buffer comes from another process: memory that compressing left behind in this one
        # would serve the decompressor unseen.
        del samples
        blob = Path(blob_path).read_bytes()
        seconds, peak, out = _measure(lambda: decompress_signal(blob), repeats)
        input_bytes = len(blob)
        ratio = (peak - out) / out
    print(
        json.dumps(
            {
                "direction": direction,
                "seconds": seconds,
                "input_bytes": input_bytes,
                "output_bytes": out,
                "peak_above": peak - out,
                "ratio": ratio,
            }
        )
    )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="1,4,8,64", help="random-walk sample counts in units of 2^20")
    parser.add_argument("--instrument-sizes", default="1,8,64", help="instrument sample counts in units of 2^20")
    parser.add_argument("--signals", default="walk,instruments,speech,ecg", help="which signals")
    parser.add_argument("--case", nargs=4, metavar=("DIRECTION", "SIGNAL", "N", "BLOB"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.case:
        direction, name, n, blob = args.case
        child(direction, name, None if n == "all" else int(n), blob)
        return
    # (signal, sample count); None takes the whole recording.
    cases: list[tuple[str, int | None]] = []
    for name in args.signals.split(","):
        if name in ("walk", "instruments"):
            sizes = args.sizes if name == "walk" else args.instrument_sizes
            cases += [(name, int(s) << 20) for s in sizes.split(",")]
        else:
            cases.append((name, None))
    print(
        f"{'signal':<12} {'samples':>10} {'direction':<10} {'ms':>9} {'ns/sample':>9} {'MB/s':>7} "
        f"{'peak above in+out':>18} {'ratio':>6}"
    )
    with tempfile.TemporaryDirectory() as folder:
        blob = str(Path(folder) / "signal.tdwl")
        for name, n in cases:
            length: int | None = None
            for direction in ("prepare", "compress", "decompress"):
                line = subprocess.run(
                    [sys.executable, __file__, "--case", direction, name, "all" if n is None else str(n), blob],
                    check=True,
                    capture_output=True,
                    text=True,
                ).stdout
                result = json.loads(line)
                if result is None:
                    print(f"{name:<12} skipped: its recording is not installed (scripts/install-deps --bench)")
                    break
                if direction == "prepare":
                    length = result
                else:
                    assert length is not None
                    report(result, name, length)


def report(r: dict[str, Any], name: str, n: int) -> None:
    basis = "input" if r["direction"] == "compress" else "output"
    print(
        f"{name:<12} {n:>10,} {r['direction']:<10} {1e3 * r['seconds']:9.1f} {1e9 * r['seconds'] / n:9.1f} "
        f"{4 * n / r['seconds'] / 1e6:7.1f} {r['peak_above'] / 2**20:15.1f} MB {r['ratio']:5.2f}x {basis}",
        flush=True,
    )


if __name__ == "__main__":
    main()
