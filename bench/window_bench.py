"""What a window costs: one second of one channel out of an hour of 8 channels at 1 kHz (ECG), in a
file, against decoding the whole container.

1. Chunks of 2^15 samples: tidewell_tools.open(path)[row, window] (opening, which builds the frame
   index, included) against tidewell_tools.decode of the file's bytes (reading them included).
2. The default chunks: the same window against decoding the one chunk it touches alone.
3. Memory: the peak that tracemalloc sees while a window is read, against one decoded chunk.

Times are the minimum of several runs. scripts/bench runs it in its environment:
    build/bench-venv/bin/python bench/window_bench.py [--repeat 5]
"""

import argparse
import tempfile
import tracemalloc
from functools import partial
from pathlib import Path

import numpy as np
import tidewell_tools as tt
from signals import ecg_like
from timing import best_seconds

RATE = 1000
CHANNELS = 8
SECONDS = 3600


def decode_file(path: Path) -> np.ndarray:
    return tt.decode(path.read_bytes())


def window_of(path: Path, row: int, second: int) -> np.ndarray:
    with tt.open(path) as box:
        return box[row, second * RATE : (second + 1) * RATE]


def peak_bytes(path: Path) -> int:
    tracemalloc.start()
    window_of(path, 3, 1234)
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    return peak


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    ecg = np.stack([ecg_like(SECONDS, RATE, seed=c) for c in range(CHANNELS)]).astype(np.float32)
    print(f"{CHANNELS} x {SECONDS * RATE:,} float32 samples ({SECONDS} s at {RATE} Hz), max_error 0.005 mV")
    with tempfile.TemporaryDirectory() as folder:
        for chunk in (1 << 15, tt.DEFAULT_CHUNK_SAMPLES):
            path = Path(folder) / f"ecg-{chunk}.tdw"
            path.write_bytes(tt.encode(ecg, max_error=0.005, chunk_samples=chunk, threads=0))
            whole = best_seconds(partial(decode_file, path), args.repeat)
            window = best_seconds(partial(window_of, path, 3, 1234), args.repeat * 4)
            print(f"\nchunks of {chunk:,} samples: {path.stat().st_size:,} bytes")
            print(f"  decode the whole file        {whole * 1e3:9.2f} ms")
            print(f"  open + 1 s of channel 3      {window * 1e3:9.2f} ms   ({whole / window:,.0f}x less)")
            blob = path.read_bytes()
            info = tt.describe(blob)
            block = 1234 * RATE // chunk
            index = block * CHANNELS + 3
            start = info.header_size + sum(c.size for c in info.chunks[:index])
            frame = blob[start : start + info.chunks[index].size]
            layout = tt._core.read_header(blob)
            alone = best_seconds(partial(tt._core.decode_frame, frame, layout, index), args.repeat * 4)
            print(f"  decode its one chunk alone   {alone * 1e3:9.2f} ms   (window / chunk {window / alone:.2f})")
            chunk_bytes = min(chunk, SECONDS * RATE) * 4
            print(f"  peak memory of the window    {peak_bytes(path):,} bytes (one chunk decoded: {chunk_bytes:,})")


if __name__ == "__main__":
    main()
