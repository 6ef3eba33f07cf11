"""The tidewell command on a long recording: compress and decompress on one and two threads (wall
and processor time), and peak memory, which must stay bounded by a few chunks whatever the length.

scripts/bench runs it (a few minutes) in its environment, which has the package's audio extra:
    build/bench-venv/bin/python bench/cli_bench.py [--minutes 10] [--channels 2] [--repeat 3]
                                                   [--signal synthetic|instruments]

It generates the recording (48 kHz, 16-bit PCM) under build/cli-bench/, with
examples/make_recording.py or from the instrument recordings (bench/real_signals.py), runs the
installed `tidewell` on it in child processes, one thread count after the other, and reports for
each run the fastest wall and processor time, and the peak resident memory of the command's process
(from the kernel's accounting) and of it and any children together (sampled every 20 ms: there
should be none). Run it on a quiet machine: it prints the load average before and after.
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
from real_signals import instruments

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


def write_instruments(wav: Path, minutes: float, channels: int) -> None:
    """The sound font's instrument recordings back to back, each channel its own stretch of them."""
    frames = int(60 * minutes * 48_000)
    samples = instruments(frames * channels)
    if samples is None or len(samples) < frames * channels:
        raise SystemExit("instrument recordings missing or too short: scripts/install-deps --bench installs them")
    sf.write(str(wav), samples.reshape(channels, frames).T, 48_000, subtype="PCM_16")


# The command runs as the child of a small launcher that reports its wall and processor time and
# peak memory: a process spawned by this one would count this one's peak as its own (the kernel
# carries the peak resident set across exec).
LAUNCHER = """
import os, sys, time
started = time.perf_counter()
pid = os.fork()
if pid == 0:
    os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
    os.execv(sys.argv[1], sys.argv[1:])
_, status, usage = os.wait4(pid, 0)
cpu = usage.ru_utime + usage.ru_stime
print(time.perf_counter() - started, os.waitstatus_to_exitcode(status), cpu, usage.ru_maxrss)
"""


def measure(command: list[str]) -> tuple[float, float, float, float]:
    """Wall seconds, CPU seconds of all its threads, peak MB of the command's process, and peak MB
    of it and any children together, counted as resident pages. The output (after -o) of an earlier
    run is removed first: replacing it would free its pages inside the command's time, 23 ms for
    a restored recording, which a command writing a new file does not spend."""
    if "-o" in command:
        Path(command[command.index("-o") + 1]).unlink(missing_ok=True)
    process = subprocess.Popen([sys.executable, "-I", "-S", "-c", LAUNCHER, *command], stdout=subprocess.PIPE)
    peak_rss = 0
    done = threading.Event()

    def sample() -> None:
        nonlocal peak_rss
        while not done.is_set():
            pids = _tree(process.pid)[1:]  # not the launcher
            peak_rss = max(peak_rss, sum(_kb(f"/proc/{pid}/status", "VmRSS:") for pid in pids))
            time.sleep(0.02)

    sampler = threading.Thread(target=sample)
    sampler.start()
    report, _ = process.communicate()
    done.set()
    sampler.join()
    seconds, status, cpu, peak_kb = report.split()
    if int(status):
        raise SystemExit(f"{' '.join(command)} failed with status {int(status)}")
    return float(seconds), float(cpu), float(peak_kb) / 1024, peak_rss / 1024


def best(commands: dict[str, list[str]], repeat: int) -> dict[str, tuple[float, ...]]:
    """For each command, the fastest times of ``repeat`` runs and the largest memory figures of any
    of them; the commands take turns, so that a machine that slows down or speeds up meanwhile
    weighs on each alike."""
    results: dict[str, list[tuple[float, ...]]] = {name: [] for name in commands}
    for _ in range(repeat):
        for name, command in commands.items():
            results[name].append(measure(command))
    return {
        name: (*(min(r[i] for r in runs) for i in (0, 1)), *(max(r[i] for r in runs) for i in (2, 3)))
        for name, runs in results.items()
    }


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--minutes", type=float, default=10.0)
    parser.add_argument("--channels", type=int, default=2)
    parser.add_argument(
        "--signal", choices=("synthetic", "instruments"), default="synthetic", help="what the recording holds"
    )
    parser.add_argument("--max-error", type=float, default=5e-4)
    parser.add_argument("--repeat", type=int, default=3, help="runs of each command; the fastest is shown")
    args = parser.parse_args()

    folder = ROOT / "build" / "cli-bench"
    folder.mkdir(parents=True, exist_ok=True)
    stem = "recording" if args.signal == "synthetic" else args.signal
    wav = folder / f"{stem}-{args.minutes:g}min-{args.channels}ch.wav"
    if not wav.exists():
        print(f"generating {wav.name} ...", flush=True)
        if args.signal == "instruments":
            write_instruments(wav, args.minutes, args.channels)
        else:
            maker = [sys.executable, str(ROOT / "examples" / "make_recording.py"), str(wav)]
            shape = ["--seconds", str(60 * args.minutes), "--channels", str(args.channels)]
            subprocess.run([*maker, *shape, "--rate", "48000", "--subtype", "PCM_16"], check=True)
    info = sf.info(str(wav))
    size_mb = wav.stat().st_size / 1e6
    print(
        f"{wav.name}: {info.duration / 60:.1f} min, {info.channels} channels, {info.samplerate} Hz, "
        f"{info.subtype}, {size_mb:.1f} MB"
    )
    load = os.getloadavg()

    quality = ["--max-error", str(args.max_error)]
    runs = best(
        {
            f"compress -T {threads}": [
                *[str(TIDEWELL), "compress", "-q", "-f", "-T", str(threads), *quality],
                *["-o", str(folder / f"T{threads}.tdw"), str(wav)],
            ]
            for threads in (1, 2)
        },
        args.repeat,
    )
    outputs = {threads: hashlib.sha256((folder / f"T{threads}.tdw").read_bytes()).hexdigest() for threads in (1, 2)}
    restored = folder / "restored.wav"
    decompress = [str(TIDEWELL), "decompress", "-q", "-f", "-o", str(restored), str(folder / "T1.tdw")]
    runs |= best({f"decompress -T {threads}": [*decompress, "-T", str(threads)] for threads in (1, 2)}, args.repeat)

    columns = ("seconds", "MB/s", "CPU seconds", "peak MB", "peak MB, sampled")
    print("\n" + f"{'run':<16}" + "".join(f"{c:>{len(c) + 3}}" for c in columns))
    for name, figures in runs.items():
        values = (figures[0], size_mb / figures[0], *figures[1:])
        print(f"{name:<16}" + "".join(f"{v:>{len(c) + 3}.1f}" for c, v in zip(columns, values, strict=True)))
    # Starting the interpreter and loading the libraries takes one thread whatever -T says, so two
    # threads can at best halve the rest.
    start = best({"start": [str(TIDEWELL), "--version"]}, args.repeat)["start"][0]
    print(f"start-up (tidewell --version): {start:.2f} s")
    for work in ("compress", "decompress"):
        one, two = runs[f"{work} -T 1"], runs[f"{work} -T 2"]
        bound = one[0] / (start + (one[0] - start) / 2)
        print(
            f"{work} -T 2 against -T 1: {one[0] / two[0]:.2f} times as fast (at best {bound:.2f} after the start-up), "
            f"{two[1] / one[1]:.3f} times the CPU time"
        )
    compressed = (folder / "T1.tdw").stat().st_size
    print(
        f"compressed: {compressed / 1e6:.1f} MB ({wav.stat().st_size / compressed:.2f}:1), "
        f"-T 2 output identical to -T 1: {outputs[1] == outputs[2]}"
    )
    subprocess.run([sys.executable, str(ROOT / "examples" / "compare.py"), str(wav), str(restored)], check=True)
    after = os.getloadavg()
    print(
        "load average (1, 5, 15 min) before: "
        + ", ".join(f"{x:.1f}" for x in load)
        + "; after: "
        + ", ".join(f"{x:.1f}" for x in after)
    )
    peak = max(max(r[2:]) for r in runs.values())
    print(f"peak memory {peak:.0f} MB: {'within' if peak < LIMIT_MB else 'OVER'} the {LIMIT_MB:.0f} MB limit")
    if outputs[1] != outputs[2] or peak >= LIMIT_MB:
        raise SystemExit(1)


if __name__ == "__main__":
    main()
