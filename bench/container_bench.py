"""What the container and the quality-target search cost, against bare tidewell buffers.

1. Container overhead: rows of 2^20 samples without gaps, coded with tidewell_tools.encode at the
   default options, against one compress_signal per row (size and time), and decode against
   decompress_signal.
2. Target search: encode to each target against compress_signal of the same rows with the
   options finally chosen (each chunk's multiplier, read back with describe).
3. Threads: encode and decode of an 8-chunk container of real audio (the instrument recordings,
   int16, 8 x 2^20 samples) on one and on two threads (wall and processor time), with the
   machine's load beside them, and encode with chunks of 2^16, 2^18 and 2^20 samples.

Times are the minimum of several runs. scripts/bench runs it in its environment:
    build/bench-venv/bin/python bench/container_bench.py [--rows 4] [--repeat 5]
"""

import argparse
import os
import time
from collections.abc import Callable
from functools import partial

import numpy as np
import tidewell_tools as tt
from real_signals import instruments
from signals import ecg_like
from tidewell import CompressionOptions, compress_signal, decompress_signal
from tidewell_tools import Target
from timing import best_seconds

ROW = 1 << 20


def recordings(rows: int) -> dict[str, np.ndarray]:
    """float64 rows of 2^20 samples: ECG at 500 Hz, and a seismic-like trace (filtered noise with
    bursts)."""
    ecg = np.stack([ecg_like(ROW / 500.0 + 1, 500.0, seed=r)[:ROW] for r in range(rows)])
    rng = np.random.default_rng(2)
    noise = rng.standard_normal((rows, ROW))
    smooth = np.cumsum(noise, axis=1) * 0.05
    smooth -= np.convolve(smooth[0], np.ones(64) / 64, "same")[None, :]
    bursts = np.sin(np.arange(ROW) / 9.0) * (np.arange(ROW) % 200_000 < 5_000)
    return {"ecg": ecg, "seismic": smooth + bursts + 0.02 * noise}


def overhead(name: str, x: np.ndarray, repeat: int) -> None:
    blob = tt.encode(x)
    bare = [compress_signal(row) for row in x]
    t_container = best_seconds(lambda: tt.encode(x), repeat)
    t_bare = best_seconds(lambda: [compress_signal(row) for row in x], repeat)
    t_decode = best_seconds(lambda: tt.decode(blob), repeat)
    t_bare_decode = best_seconds(lambda: [decompress_signal(b) for b in bare], repeat)
    size_bare = sum(len(b) for b in bare)
    print(
        f"{name:<8} {x.dtype}  {x.shape[0]}x2^20  container {len(blob):>9} B  bare {size_bare:>9} B  "
        f"(+{100 * (len(blob) / size_bare - 1):.3f}%)  encode {1e3 * t_container:7.1f} ms vs {1e3 * t_bare:7.1f} ms "
        f"({100 * (t_container / t_bare - 1):+.1f}%)  decode {1e3 * t_decode:6.1f} ms vs {1e3 * t_bare_decode:6.1f} ms "
        f"({100 * (t_decode / t_bare_decode - 1):+.1f}%)"
    )


def search_cost(name: str, x: np.ndarray, target: Target, repeat: int) -> None:
    blob = tt.encode(x, target=target)
    chosen = [CompressionOptions(quant_multiplier=c.multiplier) for c in tt.describe(blob).chunks]
    t_target = best_seconds(lambda: tt.encode(x, target=target), repeat)
    t_plain = best_seconds(lambda: [compress_signal(row, o) for row, o in zip(x, chosen, strict=True)], repeat)
    size_plain = sum(len(compress_signal(row, o)) for row, o in zip(x, chosen, strict=True))
    bits = 8 * len(blob) / x.size
    print(
        f"{name:<8} {target.kind}={target.value:<7g} {bits:5.2f} bits/sample  target {1e3 * t_target:7.1f} ms  "
        f"plain {1e3 * t_plain:7.1f} ms  ratio {t_target / t_plain:4.2f}  bytes {len(blob)} vs {size_plain} bare"
    )


def one_and_two(calls: tuple[Callable[[], object], Callable[[], object]], repeat: int) -> str:
    """One thread against two: the fastest wall and processor times of ``repeat`` runs, the two
    taking turns so that a machine that changes speed meanwhile weighs on both alike."""
    best = [(float("inf"), float("inf"))] * 2
    for _ in range(repeat):
        for n, call in enumerate(calls):
            wall, cpu = time.perf_counter(), time.process_time()
            call()
            wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
            best[n] = (min(best[n][0], wall), min(best[n][1], cpu))
    (one, one_cpu), (two, two_cpu) = best
    return f"{1e3 * one:5.0f} ms -> {1e3 * two:5.0f} ms (x{one / two:.2f}, CPU x{two_cpu / one_cpu:.3f})"


def on_threads(audio: np.ndarray, target: Target | None, repeat: int) -> None:
    blob = tt.encode(audio, target=target)
    assert tt.encode(audio, target=target, threads=2) == blob
    encode = one_and_two(
        (partial(tt.encode, audio, target=target), partial(tt.encode, audio, target=target, threads=2)), repeat
    )
    decode = one_and_two((partial(tt.decode, blob), partial(tt.decode, blob, threads=2)), repeat)
    name = "options" if target is None else f"{target.kind}={target.value:g}"
    print(
        f"audio int16 8x2^20 {name:<11} {8 * len(blob) / audio.size:5.2f} bits/sample  encode {encode}  "
        f"decode {decode}  load {os.getloadavg()[0]:.1f}"
    )


def chunk_lengths(audio: np.ndarray, repeat: int) -> None:
    """Two threads against one by chunk length: the default chunk's working buffers outgrow a core's
    cache, and two threads then share the memory's bandwidth."""
    target = Target.max_error(131.0)  # 0.004 of full scale, as the command's benchmark codes
    for log2 in (16, 18, 20):
        code = partial(tt.encode, audio, target=target, chunk_samples=1 << log2)
        print(f"audio int16 8x2^20 chunks of 2^{log2}  encode {one_and_two((code, partial(code, threads=2)), repeat)}")


def threads(repeat: int) -> None:
    audio = instruments(8 * ROW)
    if audio is None:
        print("instrument recordings missing: scripts/install-deps --bench installs them")
        return
    for target in (None, Target.snr_db(40.0)):
        on_threads(audio, target, repeat)
    chunk_lengths(audio, repeat)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=4)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    data = recordings(args.rows)
    print("== container overhead: default options, no gaps")
    for name, x in data.items():
        for dtype in ("float32", "float64"):
            overhead(name, x.astype(dtype), args.repeat)
    print("\n== target search: encode to a target vs compress_signal with the chosen multipliers")
    targets = {
        "ecg": [Target.max_error(0.01), Target.rms_error(0.005), Target.snr_db(30.0), Target.bits_per_sample(1.5)],
        "seismic": [Target.max_error(0.2), Target.rms_error(0.05), Target.snr_db(30.0), Target.bits_per_sample(3.0)],
    }
    for name, x in data.items():
        for target in targets[name]:
            search_cost(name, x, target, args.repeat)
    print("\n== threads: one against two")
    threads(args.repeat)


if __name__ == "__main__":
    main()
