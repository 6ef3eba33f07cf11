"""End-to-end speed and memory of compress_signal and decompress_signal at default options, on a
random walk of 1M to 64M float32 samples.

Each case runs in a fresh subprocess, so that its peak memory is its own: after the input is made,
the peak resident set is reset (Linux /proc/self/clear_refs), and the peak reached during the call
is reported above what was resident before it, less the call's output. Times are the minimum of
repeated calls.

Usage: python bench/end_to_end.py [--sizes 1,4,8,64] (in millions of 2^20 samples)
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
from signals import random_walk
from tidewell import compress_signal, decompress_signal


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


def child(direction: str, n: int, blob_path: str) -> None:
    repeats = 5 if n <= 8 << 20 else 2
    if direction == "prepare":
        Path(blob_path).write_bytes(compress_signal(random_walk(n)))
        return
    if direction == "compress":
        samples = random_walk(n)
        seconds, peak, out = _measure(lambda: compress_signal(samples), repeats)
        input_bytes = samples.nbytes
        ratio = (peak - out) / input_bytes
    else:
        # The buffer comes from another process: memory that compressing left behind in this one
        # would serve the decompressor unseen.
        blob = Path(blob_path).read_bytes()
        seconds, peak, out = _measure(lambda: decompress_signal(blob), repeats)
        input_bytes = len(blob)
        ratio = (peak - out) / out
    print(
        json.dumps(
            {
                "direction": direction,
                "n": n,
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
    parser.add_argument("--sizes", default="1,4,8,64", help="sample counts in units of 2^20")
    parser.add_argument("--case", nargs=3, metavar=("DIRECTION", "N", "BLOB"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.case:
        child(args.case[0], int(args.case[1]), args.case[2])
        return
    print(
        f"{'samples':>9} {'direction':<10} {'ms':>9} {'ns/sample':>9} {'MB/s':>7} "
        f"{'peak above in+out':>18} {'ratio':>6}"
    )
    with tempfile.TemporaryDirectory() as folder:
        blob = str(Path(folder) / "signal.tdwl")
        for millions in (int(s) for s in args.sizes.split(",")):
            n = millions << 20
            for direction in ("prepare", "compress", "decompress"):
                line = subprocess.run(
                    [sys.executable, __file__, "--case", direction, str(n), blob],
                    check=True,
                    capture_output=True,
                    text=True,
                ).stdout
                if direction != "prepare":
                    report(json.loads(line), millions)


def report(r: dict[str, Any], millions: int) -> None:
    n = millions << 20
    basis = "input" if r["direction"] == "compress" else "output"
    print(
        f"{millions:>8}M {r['direction']:<10} {1e3 * r['seconds']:9.1f} {1e9 * r['seconds'] / n:9.1f} "
        f"{4 * n / r['seconds'] / 1e6:7.1f} {r['peak_above'] / 2**20:15.1f} MB {r['ratio']:5.2f}x {basis}",
        flush=True,
    )


if __name__ == "__main__":
    main()
