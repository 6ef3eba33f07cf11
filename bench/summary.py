"""Summarises the C++ benchmarks' JSON output (Google Benchmark, run with repetitions): the best
repetition of each benchmark, the entropy coders' decisions per second as a fraction of the
speed-of-light chain, and each pipeline stage's share of its whole call.

Usage: python bench/summary.py SPEED_OF_LIGHT.json ENTROPY.json PIPELINE.json
"""

from __future__ import annotations

import json
import sys
from collections import defaultdict
from typing import Any


def best_runs(path: str) -> dict[str, dict[str, Any]]:
    """Per benchmark, the repetition with the least real time (the least disturbed by others)."""
    best: dict[str, dict[str, Any]] = {}
    with open(path) as f:
        for run in json.load(f)["benchmarks"]:
            if run.get("run_type") != "iteration":
                continue
            name = run["run_name"]
            if name not in best or run["real_time"] < best[name]["real_time"]:
                best[name] = run
    return best


def main() -> None:
    light, entropy, pipeline = (best_runs(p) for p in sys.argv[1:4])
    limit = {
        "decode": light["BM_SpeedOfLightDecode"]["decisions/s"],
        "encode": light["BM_SpeedOfLightEncode"]["decisions/s"],
    }
    print(
        f"speed of light: decode {limit['decode'] / 1e6:.0f} M decisions/s, "
        f"encode {limit['encode'] / 1e6:.0f} M decisions/s"
    )
    print(f"{'entropy coder':<18} {'ms':>8} {'M decisions/s':>14} {'of light':>9} {'MB/s':>7} {'ratio':>6}")
    for name, run in entropy.items():
        side = "decode" if "Decode" in name else "encode"
        print(
            f"{name.removeprefix('BM_'):<18} {run['real_time']:8.2f} {run['decisions/s'] / 1e6:14.1f} "
            f"{run['decisions/s'] / limit[side]:8.0%} {run['bytes_per_second'] / 1e6:7.1f} {run['ratio']:6.2f}"
        )

    whole_of = {
        "Analyse": "Compress",
        "QuantiseBands": "Compress",
        "EncodePayload": "Compress",
        "DecodePayload": "Decompress",
        "Reconstruct": "Decompress",
    }
    by_length: dict[str, dict[str, float]] = defaultdict(dict)
    for name, run in pipeline.items():
        stage, length = name.removeprefix("BM_").split("/")
        by_length[length][stage] = run["real_time"]
    print(f"\n{'pipeline stage':<16} {'samples':>9} {'ms':>8} {'share':>6}")
    for length, stages in by_length.items():
        for stage, ms in stages.items():
            whole = whole_of.get(stage)
            share = f"{ms / stages[whole]:6.0%}" if whole else "  call"
            print(f"{stage:<16} {int(length):>9} {ms:8.2f} {share}")


if __name__ == "__main__":
    main()
