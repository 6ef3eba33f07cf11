"""The tidewell command on a long recording: compress and decompress times with one and two
worker processes, and peak memory, which must stay bounded by a few chunks whatever the length.

scripts/bench runs it (a few minutes) in its environment, which has the package's audio extra:
    build/bench-venv/bin/python bench/cli_bench.py [--minutes 30] [--channels 2] [--repeat 2]

It generates the recording (48 kHz, 16-bit PCM) with examples/make_recording.py under
build/cli-bench/, runs the installed `tidewell` on it in child processes, and reports for each run
the wall time, the peak resident memory of the largest process (from the kernel's accounting),
and the peak of all of the run's processes together (sampled every 20 ms).
"""

from __future__ import annotations

import argparse
import hashlib
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

import soundfile as sf

ROOT = Path(__file__).resolve().parent.parent
TIDEWELL = Path(sys.executable).with_name("tidewell")
LIMIT_MB = 300.0


def _kb(path: str, field: str) -> int:
    try:
        with open(path) as lines:
            return next(int(line.split()[1]) for line in lines if line.startswith(field))
    except (OSError, StopIteration):
        return 0


def _tree(pid: int) -> list[int]:
    pids, pending = [], [pid]
    while pending:
        current = pending.pop()
        pids.append(current)
        try:
            children = Path(f"/proc/{current}/task/{current}/children").read_text().split()
        except OSError:
            continue
        pending.extend(int(child) for child in children)
    return pids


def measure(command: list[str]) -> tuple[float, float, float, float, float]:
    """Wall seconds, CPU seconds of all its processes, peak MB of the largest process, and peak MB
    of all of them together, counted as resident pages (shared library pages once per process) and
    as proportional shares."""
    started = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    peak_rss = peak_pss = 0
    done = threading.Event()

    def sample() -> None:
        nonlocal peak_rss, peak_pss
        while not done.is_set():
            pids = _tree(process.pid)
            peak_rss = max(peak_rss, sum(_kb(f"/proc/{pid}/status", "VmRSS:") for pid in pids))
            peak_pss = max(peak_pss, sum(_kb(f"/proc/{pid}/smaps_rollup", "Pss:") for pid in pids))
            time.sleep(0.02)

    sampler = threading.Thread(target=sample)
    sampler.start()
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - started
    done.set()
    sampler.join()
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode:
        raise SystemExit(f"{' '.join(command)} failed with status {process.returncode}")
    cpu = usage.ru_utime + usage.ru_stime  # the workers' too: the command waits for them
    return seconds, cpu, usage.ru_maxrss / 1024, peak_rss / 1024, peak_pss / 1024


def best(command: list[str], repeat: int) -> tuple[float, ...]:
    """The fastest times of ``repeat`` runs and the largest memory figures of any of them."""
    results = [measure(command) for _ in range(repeat)]
    return (*(min(r[i] for r in results) for i in (0, 1)), *(max(r[i] for r in results) for i in (2, 3, 4)))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--minutes", type=float, default=30.0)
    parser.add_argument("--channels", type=int, default=2)
    parser.add_argument("--max-error", type=float, default=5e-4)
    parser.add_argument("--repeat", type=int, default=2, help="runs of each command; the fastest is shown")
    args = parser.parse_args()

    folder = ROOT / "build" / "cli-bench"
    folder.mkdir(parents=True, exist_ok=True)
    wav = folder / f"recording-{args.minutes:g}min-{args.channels}ch.wav"
    if not wav.exists():
        print(f"generating {wav.name} ...", flush=True)
        maker = [sys.executable, str(ROOT / "examples" / "make_recording.py"), str(wav)]
        subprocess.run(
            [
                *maker,
                "--seconds",
                str(60 * args.minutes),
                "--channels",
                str(args.channels),
                "--rate",
                "48000",
                "--subtype",
                "PCM_16",
            ],
            check=True,
        )
    info = sf.info(str(wav))
    size_mb = wav.stat().st_size / 1e6
    print(
        f"{wav.name}: {info.duration / 60:.1f} min, {info.channels} channels, {info.samplerate} Hz, "
        f"{info.subtype}, {size_mb:.1f} MB"
    )

    runs: dict[str, tuple[float, ...]] = {}
    outputs: dict[int, str] = {}
    for threads in (1, 2):
        out = folder / f"T{threads}.tdw"
        command = [
            str(TIDEWELL),
            "compress",
            "-q",
            "-f",
            "-T",
            str(threads),
            "--max-error",
            str(args.max_error),
            "-o",
            str(out),
            str(wav),
        ]
        runs[f"compress -T {threads}"] = best(command, args.repeat)
        outputs[threads] = hashlib.sha256(out.read_bytes()).hexdigest()
    restored = folder / "restored.wav"
    command = [str(TIDEWELL), "decompress", "-q", "-f", "-o", str(restored), str(folder / "T1.tdw")]
    runs["decompress"] = best(command, args.repeat)

    columns = ("seconds", "MB/s", "CPU seconds", "peak MB, largest process", "all processes, RSS", "all, PSS")
    print("\n" + f"{'run':<16}" + "".join(f"{c:>{len(c) + 3}}" for c in columns))
    for name, figures in runs.items():
        values = (figures[0], size_mb / figures[0], *figures[1:])
        print(f"{name:<16}" + "".join(f"{v:>{len(c) + 3}.1f}" for c, v in zip(columns, values, strict=True)))
    speedup = runs["compress -T 1"][0] / runs["compress -T 2"][0]
    print(f"\ncompress -T 2 against -T 1: {speedup:.2f} times as fast")
    compressed = (folder / "T1.tdw").stat().st_size
    print(
        f"compressed: {compressed / 1e6:.1f} MB ({wav.stat().st_size / compressed:.2f}:1), "
        f"-T 2 output identical to -T 1: {outputs[1] == outputs[2]}"
    )
    subprocess.run([sys.executable, str(ROOT / "examples" / "compare.py"), str(wav), str(restored)], check=True)
    print("load average of the machine (1, 5, 15 min): " + ", ".join(f"{x:.1f}" for x in os.getloadavg()))
    peak = max(max(r[2:]) for r in runs.values())
    print(f"peak memory {peak:.0f} MB: {'within' if peak < LIMIT_MB else 'OVER'} the {LIMIT_MB:.0f} MB limit")
    if outputs[1] != outputs[2] or peak >= LIMIT_MB:
        raise SystemExit(1)


if __name__ == "__main__":
    main()
