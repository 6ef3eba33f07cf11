"""Compress and restore a synthetic ECG-like recording and report what it cost.

Run after `pip install .`:  python examples/demo.py [--seconds 600] [--rate 500]
"""

import argparse
import sys
import time
from pathlib import Path

import numpy as np
from tidewell import CompressionOptions, compress_signal, decompress_signal

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "bench"))
from signals import ecg_like  # the synthetic signals the benchmarks and tests use too


def report(name: str, samples: np.ndarray, options: CompressionOptions | None) -> None:
    started = time.perf_counter()
    blob = compress_signal(samples, options)
    compressed = time.perf_counter()
    restored = decompress_signal(blob)
    finished = time.perf_counter()
    error = restored.astype(np.float64) - samples.astype(np.float32)
    ratio = samples.size * 4 / len(blob)  # against the float32 samples the codec works on
    print(
        f"{name:<26} {len(blob):>9} B  ratio {ratio:6.1f}:1  max err {np.max(np.abs(error)):.5f}  "
        f"rms err {np.sqrt(np.mean(error**2)):.5f}  "
        f"compress {1e3 * (compressed - started):6.1f} ms  decompress {1e3 * (finished - compressed):6.1f} ms"
    )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=600.0)
    parser.add_argument("--rate", type=float, default=500.0, help="samples per second")
    args = parser.parse_args()

    samples = ecg_like(args.seconds, args.rate)
    print(
        f"{samples.size} float64 samples ({args.seconds:g} s at {args.rate:g} Hz), "
        f"range {samples.min():.3f} to {samples.max():.3f} mV\n"
    )
    report("default options", samples, None)
    for label, options in [
        ("scale=12 (finer)", CompressionOptions(scale=12)),
        ("scale=8 (coarser)", CompressionOptions(scale=8)),
        ("cutoff='high'", CompressionOptions(cutoff="high")),
        ("method='cdf53'", CompressionOptions(method="cdf53")),
        ("method='db4'", CompressionOptions(method="db4")),
        ("coder='arans'", CompressionOptions(coder="arans")),
        ("coder='deflate'", CompressionOptions(coder="deflate")),
    ]:
        report(label, samples, options)


if __name__ == "__main__":
    main()
