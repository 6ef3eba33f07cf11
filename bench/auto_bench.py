"""What choosing the engine costs: ``encode(x, max_error=e)`` with ``engine="auto"`` against the same
call with the engine that auto chose forced, on recorded signals at bounds that give about 40, 50,
60 and 70 dB (a bound e spreads errors evenly within ±e, an RMS error of e / sqrt(3)).

Each engine prepares a chunk once, and its estimate and its coding share that analysis; auto pays
one analysis per candidate and codes the winner (both when their estimates are within a tenth of
each other). Processor time of one thread, best of --repeat runs, so that other work on the
machine counts as little as it can.

scripts/bench runs it in its environment:
    build/bench-venv/bin/python bench/auto_bench.py [--samples 2097152] [--repeat 3]
"""

from __future__ import annotations

import argparse
import time
from collections import Counter
from functools import partial

import numpy as np
import tidewell_tools as tt
from real_signals import ecg_millivolts, instruments, speech
from timing import best_seconds


def bound_for(x: np.ndarray, snr_db: float) -> float:
    return float(np.std(x.astype(np.float64)) * 10 ** (-snr_db / 20) * np.sqrt(3))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--samples", type=int, default=1 << 21)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    ecg = ecg_millivolts()
    signals = {
        "instruments": instruments(args.samples),
        "speech 8 kHz": speech(args.samples),
        "ECG mV float32": None if ecg is None else ecg.astype(np.float32),
    }
    print("auto against the engine it chose, forced: processor seconds of one thread")
    print(f"{'signal':16} {'SNR':>4} {'chosen':>18} {'auto s':>8} {'forced s':>9} {'ratio':>6}")
    for name, x in signals.items():
        if x is None:
            print(f"{name:16} (its package is not installed)")
            continue
        for snr in (40, 50, 60, 70):
            e = bound_for(x, snr)
            blob = tt.encode(x, max_error=e)
            engines = Counter(chunk.engine for chunk in tt.describe(blob).chunks)
            chosen = engines.most_common(1)[0][0]
            auto = best_seconds(partial(tt.encode, x, max_error=e), args.repeat, time.process_time)
            forced = best_seconds(partial(tt.encode, x, max_error=e, engine=chosen), args.repeat, time.process_time)
            mix = "+".join(f"{engine} {count}" for engine, count in sorted(engines.items()))
            print(f"{name:16} {snr:4} {mix:>18} {auto:8.3f} {forced:9.3f} {auto / forced:6.2f}")


if __name__ == "__main__":
    main()
