"""Counts stored as floats in physical units, lossless, beside the counts themselves: bits per
sample of each signal coded with max_error=0, of the integers it came from, and their ratio.

The signals are made as recorders and conversion scripts make them: float32 and float64, with and
without an offset, divided or multiplied in double then rounded, multiplied in float32; a decimal
series; 16-bit samples in a 32-bit file; negative zeros among a lattice's values. Sources: SciPy's
ECG and the sound font's instruments (bench/real_signals.py; `--ecg` names an ecg.dat elsewhere),
and made ADC traces and decimals.

Usage: python bench/lattice_bench.py [--ecg path/to/ecg.dat] [--samples N]
"""

from __future__ import annotations

import argparse
from pathlib import Path
from typing import Any

import numpy as np
import real_signals
import tidewell_tools

Array = np.ndarray[Any, Any]


def bits(x: Array) -> float:
    return 8 * len(tidewell_tools.encode(np.ascontiguousarray(x), max_error=0)) / x.size


def signals(ecg: Array | None, instruments: Array | None, n: int) -> list[tuple[str, Array, Array]]:
    rng = np.random.default_rng(1)
    t = np.arange(n)
    tenths = np.round(
        150 + 80 * np.sin(t / 4000) + np.cumsum(rng.standard_normal(n)) * 0.5 + 3 * rng.standard_normal(n)
    )
    adc = np.clip(np.round(2048 + 900 * np.sin(t / 700) + 40 * np.sin(t / 23) + 4 * rng.standard_normal(n)), 0, 4095)
    out: list[tuple[str, Array, Array]] = []
    if ecg is not None:
        c = ecg.astype(np.int64)
        m = c - 1024
        out += [
            ("ECG, ((c - 1024) / 200).astype(float32)", (m / 200).astype(np.float32), m.astype(np.int16)),
            ("ECG, c.astype(float32) * float32(0.005)", c.astype(np.float32) * np.float32(0.005), c.astype(np.int16)),
            ("ECG, (c - 1024) / 200 (float64)", m / 200, m.astype(np.int16)),
            ("ECG, c * 0.005 (float64)", c * 0.005, c.astype(np.int16)),
        ]
        zeros = np.flatnonzero(m == 0)
        for every, label in ((100, "a few"), (2, "half the")):
            x = (m / 200).astype(np.float32)
            x[zeros[::every]] = -0.0
            out.append((f"ECG float32, {label} zeros as -0.0", x, m.astype(np.int16)))
    if instruments is not None:
        c = instruments.astype(np.int64)
        out += [
            ("instruments, (c * 3.3 / 65535 + 1.65).astype(float32)", (c * 3.3 / 65535 + 1.65).astype(np.float32), c),
            ("instruments, (c * 2.5 / 32768).astype(float32)", (c * 2.5 / 32768).astype(np.float32), c),
            ("instruments, c * 3.3 / 65535 + 1.65 (float64)", c * 3.3 / 65535 + 1.65, c),
            (
                "instruments, float32 c * gain + offset",
                c.astype(np.float32) * np.float32(3.3 / 65535) + np.float32(1.65),
                c,
            ),
            ("instruments, float32 c * 0.1 + 1.65", c.astype(np.float32) * np.float32(0.1) + np.float32(1.65), c),
            ("instruments, c * (200 / 65535) - 100 (float64)", c * (200 / 65535) - 100, c),
            ("instruments, int32 c << 16", c.astype(np.int32) << 16, c),
        ]
    out += [
        ("tenths, (d / 10).astype(float32)", (tenths / 10).astype(np.float32), tenths),
        ("12-bit ADC, (c * 3.3 / 4095).astype(float32)", (adc * 3.3 / 4095).astype(np.float32), adc),
    ]
    return [(name, x, counts.astype(np.int16)) for name, x, counts in out]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ecg", type=Path, help="SciPy's ecg.dat, where python3-scipy is not installed")
    parser.add_argument("--samples", type=int, default=1_000_000, help="instrument samples (default 1,000,000)")
    args = parser.parse_args()
    ecg = real_signals.ecg_counts()
    if ecg is None and args.ecg is not None:
        with np.load(args.ecg) as stored:
            ecg = np.asarray(stored["ecg"])
    recordings = real_signals.instrument_recordings()
    instruments = np.concatenate([r.samples for r in recordings])[: args.samples] if recordings else None
    print(f"{'signal':58s} {'bits':>6s} {'counts':>6s} {'ratio':>6s}")
    for name, x, counts in signals(ecg, instruments, 200_000):
        b, c = bits(x), bits(counts)
        print(f"{name:58s} {b:6.2f} {c:6.2f} {b / c:6.3f}")


if __name__ == "__main__":
    main()
