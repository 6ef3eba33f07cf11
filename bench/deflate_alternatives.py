"""Can the `deflate` coder's compress side get faster without changing a byte? The format fixes
its payload: raw DEFLATE as zlib writes it at level 6 (window bits -15, memory level 8, default
strategy). This rewrites that payload, for a few signals, with zlib's other strategies and with
the zlib-compatible libraries that are installed (zlib-ng, libdeflate, ISA-L), and prints whether
each gives the very same bytes and how fast it is. Installs nothing.

Usage: python bench/deflate_alternatives.py [--samples 1048576]
"""

from __future__ import annotations

import argparse
import importlib
import zlib
from collections.abc import Callable
from functools import partial
from types import ModuleType

import signals
from tidewell import CompressionOptions, compress_signal
from timing import best_seconds

HEADER = 52


def raw_deflater(module: ModuleType, level: int, strategy: int) -> Callable[[bytes], bytes]:
    def run(data: bytes) -> bytes:
        z = module.compressobj(level, module.DEFLATED, -15, 8, strategy)
        return bytes(z.compress(data) + z.flush())

    return run


def candidates() -> dict[str, Callable[[bytes], bytes]]:
    found = {
        f"zlib {zlib.ZLIB_RUNTIME_VERSION} {name}": raw_deflater(zlib, 6, strategy)
        for name, strategy in (
            ("default", zlib.Z_DEFAULT_STRATEGY),
            ("filtered", zlib.Z_FILTERED),
            ("rle", zlib.Z_RLE),
            ("huffman only", zlib.Z_HUFFMAN_ONLY),
        )
    }
    for name, module_name in (("zlib-ng", "zlib_ng.zlib_ng"), ("ISA-L", "isal.isal_zlib")):
        try:
            module = importlib.import_module(module_name)
        except ImportError:
            print(f"skipped {name}: not installed")
            continue
        levels = (6,) if name == "zlib-ng" else (1, 2, 3)  # ISA-L has levels 0..3 only
        for level in levels:
            found[f"{name} level {level}"] = raw_deflater(module, level, module.Z_DEFAULT_STRATEGY)
    try:
        deflate = importlib.import_module("deflate")
        found["libdeflate level 6"] = lambda data: deflate.deflate_compress(data, 6)
    except ImportError:
        print("skipped libdeflate: not installed")
    return found


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--samples", type=int, default=1 << 20)
    args = parser.parse_args()
    n = args.samples
    coders = candidates()
    print(f"\n{'signal':<14} {'deflater':<34} {'same bytes':>10} {'MB/s of coefficients':>21}")
    for name, x in (("random walk", signals.random_walk(n)), ("music", signals.music(n)), ("ECG", signals.ecg(n))):
        payload = compress_signal(x, CompressionOptions(coder="deflate"))[HEADER:]
        coefficients = zlib.decompress(payload, -15)
        for coder_name, deflater in coders.items():
            same = deflater(coefficients) == payload
            speed = len(coefficients) / best_seconds(partial(deflater, coefficients)) / 1e6
            print(f"{name:<14} {coder_name:<34} {'yes' if same else 'no':>10} {speed:21.1f}", flush=True)


if __name__ == "__main__":
    main()
