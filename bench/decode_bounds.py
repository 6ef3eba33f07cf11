"""What the densest inputs of at most 1 KiB cost a reader: time and peak memory to decode or refuse.

A reader's work is bounded by its bytes (docs/format.md, "What a reader's work is bounded by"), so
the costliest small inputs are the densest codings there are: long runs of near-silence, the
longest that still code to at most 1 KiB with each engine and coder, and claims no coding can back
(a container whose header and frame claim 2^31 - 1 samples over a stream of a few words). Each is
decoded in a fresh process on one and on two threads; the peak memory is the growth of the
process's resident peak over the decode.

scripts/bench runs it in its environment:
    build/bench-venv/bin/python bench/decode_bounds.py [--limit 1024]
"""

from __future__ import annotations

import argparse
import struct
import subprocess
import sys
from collections.abc import Callable

import numpy as np
import tidewell_tools as tt
from tidewell import CompressionOptions

CRC32C_POLY = 0x82F63B78


def crc32c(data: bytes) -> int:
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (CRC32C_POLY & -(crc & 1))
    return crc ^ 0xFFFFFFFF


def near_silence(n: int) -> np.ndarray:
    """Zeros with a sparse speck far below the bound of the codings below: nothing but the
    cheapest symbols to code, without the short cut of a constant chunk."""
    x = np.zeros(n, np.float64)
    x[::1000] = 1e-9
    return x


def densest(code: Callable[[int], bytes], limit: int) -> bytes:
    """The longest near-silence `code` keeps within `limit` bytes (samples a power of two apart,
    then halved towards the limit)."""
    n = 1024
    while len(code(2 * n)) <= limit and n < 1 << 28:
        n *= 2
    step = n // 2
    while step >= 256:
        if len(code(n + step)) <= limit:
            n += step
        step //= 2
    return code(n)


def claim(samples: int) -> bytes:
    """A real container of 40000 zeros whose header claims one chunk of `samples`, its header
    checksum made good: only the stream's words can refuse it."""
    blob = bytearray(tt.encode(np.zeros(40000), max_error=0, engine="predictive", chunk_samples=40000))
    header = tt.describe(bytes(blob)).header_size
    struct.pack_into("<Q", blob, 20, samples)  # chunk_samples
    struct.pack_into("<Q", blob, 40, samples)  # the time dimension
    struct.pack_into("<I", blob, header - 4, crc32c(bytes(blob[: header - 4])))
    return bytes(blob)


MEASURE = """
import sys, time
import tidewell_tools as tt
from tidewell import CompressionOptions
data = sys.stdin.buffer.read()
threads = int(sys.argv[1])
def peak_kib():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
with open("/proc/self/clear_refs", "w") as refs:
    refs.write("5")  # the resident peak starts again from what is resident now
before = peak_kib()
best, outcome = float("inf"), "decoded"
for _ in range(5):
    started = time.perf_counter()
    try:
        tt.decode(data, threads=threads)
    except tt.TidewellError as error:
        outcome = type(error).__name__
    best = min(best, time.perf_counter() - started)
grown = peak_kib() - before
print(f"{best * 1e3:.2f} {grown / 1024:.1f} {outcome}")
"""


def measure(data: bytes, threads: int) -> tuple[float, float, str]:
    done = subprocess.run(
        [sys.executable, "-c", MEASURE, str(threads)], input=data, capture_output=True, check=True, timeout=600
    )
    ms, mib, outcome = done.stdout.decode().split()
    return float(ms), float(mib), outcome


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--limit", type=int, default=1024, help="bytes of each input")
    args = parser.parse_args()

    def coder(engine: str, name: str | None) -> Callable[[int], bytes]:
        options = CompressionOptions(coder=name) if name else None
        return lambda n: tt.encode(
            near_silence(n), max_error=0.5, engine=engine, options=options, chunk_samples=min(n, tt.MAX_CHUNK_SAMPLES)
        )

    inputs = {
        "predictive, lossless": densest(lambda n: tt.encode(np.zeros(n), max_error=0, engine="predictive"), args.limit),
        "wavelet, cmodel": densest(coder("wavelet", "cmodel"), args.limit),
        "wavelet, deflate": densest(coder("wavelet", "deflate"), args.limit),
        "wavelet, arans": densest(coder("wavelet", "arans"), args.limit),
    }
    samples = {name: tt.describe(data).shape[-1] for name, data in inputs.items()}
    inputs["claim of 2^31 - 1 samples"] = claim(2**31 - 1)
    samples["claim of 2^31 - 1 samples"] = 2**31 - 1
    print(f"Inputs of at most {args.limit} bytes: decode or refusal, best of 5, in a fresh process each")
    print(f"{'input':28} {'bytes':>6} {'samples':>13} {'threads':>7} {'ms':>8} {'peak MiB':>9}  outcome")
    for name, data in inputs.items():
        for threads in (1, 2):
            ms, mib, outcome = measure(data, threads)
            print(f"{name:28} {len(data):6} {samples[name]:13,} {threads:7} {ms:8.2f} {mib:9.1f}  {outcome}")


if __name__ == "__main__":
    main()
