"""Writing a 64M-sample float32 array to a local Zarr v3 store through the tidewell codec, by a Dask
cluster of 1 and of 2 worker processes (one thread each), and where the time goes.

The array (4 channels of 2^24 samples, in chunks of 4 x 2^20) is computed by the workers as part
of the graph: slow waves, a ripple and a little noise. Each run writes a fresh array; a run's time
is the wall time of ``da.store`` on a cluster already started, the minimum of several runs (the
machine is shared). Where the time goes is counted in processor seconds, which other loads on the
machine change little: those of the workers and of this process (the scheduler) during a run, and,
measured chunk by chunk on the same chunks in a worker of its own, computing them, coding them (the
codec alone) and writing the coded bytes to a LocalStore. What the 1-worker run spends beyond their
sum is the scheduler, zarr's own work and the Dask worker's.

scripts/bench runs it in its environment, which has the package's zarr extra:
    build/bench-venv/bin/python bench/zarr_cluster_bench.py [--repeat 3] [--max-error 0.01] [--mmap-threshold BYTES]
"""

import argparse
import asyncio
import os
import tempfile
import time
from pathlib import Path

import dask
import dask.array as da
import numpy as np
import psutil  # type: ignore[import-untyped]
import zarr
from dask.distributed import Client, LocalCluster
from tidewell_tools.zarr_codec import TidewellCodec
from zarr.core.buffer import default_buffer_prototype
from zarr.storage import LocalStore

CHANNELS, SAMPLES, CHUNK = 4, 1 << 24, 1 << 20


def signal() -> da.Array:
    # float32 throughout (sample indices up to 2^24 are exact), so that the codec, not making up
    # the data, is the workers' main job
    t = da.arange(SAMPLES, chunks=CHUNK, dtype=np.float32)[None, :]
    periods = np.array([[300.0], [700.0], [1900.0], [45.0]], dtype=np.float32)
    rng = da.random.default_rng(3)  # type: ignore[no-untyped-call]
    noise = rng.standard_normal((CHANNELS, SAMPLES), chunks=(CHANNELS, CHUNK), dtype=np.float32)
    waves: da.Array = np.float32(2.0) * da.sin(t / periods) + np.float32(0.2) * da.sin(t / np.float32(6.0))
    waves += noise / 100
    return waves


def cpu_seconds() -> float:
    times = psutil.Process().cpu_times()
    return float(times.user + times.system)


def cluster_write(workers: int, repeat: int, codec: TidewellCodec, root: Path) -> tuple[float, list[float], float]:
    """The fastest run: its wall seconds, the processor seconds of each worker during it, and those
    of this process, which runs the scheduler and the client."""
    runs = []
    # dask's cluster, client and to_delayed carry no annotations
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None)  # type: ignore[no-untyped-call]
    with cluster, Client(cluster) as client:  # type: ignore[no-untyped-call]
        for run in range(repeat):
            array = zarr.create_array(
                root / f"w{workers}-{run}", shape=(CHANNELS, SAMPLES), chunks=(CHANNELS, CHUNK), dtype="float32",
                serializer=codec, compressors=None,
            )  # fmt: skip
            workers_before, here_before = client.run(cpu_seconds), cpu_seconds()
            started = time.perf_counter()
            da.store(signal(), array, lock=False)  # type: ignore[arg-type]  # any array-like target
            wall = time.perf_counter() - started
            workers_after, here_after = client.run(cpu_seconds), cpu_seconds()
            used = [workers_after[name] - workers_before[name] for name in sorted(workers_before)]
            runs.append((wall, used, here_after - here_before))
    return min(runs)


def split(codec: TidewellCodec, root: Path) -> tuple[float, float, float, int]:
    """Processor seconds spent computing the chunks, coding them and storing the bytes, and the bytes.
    Run in a worker, whose allocator Dask sets up to hand memory back to the system at once, so
    that every large buffer is fresh memory; in this process the codec would take less."""
    store = LocalStore(root / "split")
    prototype = default_buffer_prototype()
    compute = code = write = 0.0
    size = 0
    blocks = signal().to_delayed().ravel()  # type: ignore[no-untyped-call]
    for index, block in enumerate(blocks):
        started = cpu_seconds()
        chunk = block.compute(scheduler="synchronous")
        computed = cpu_seconds()
        blob = codec.config.encode_chunk(chunk)
        coded = cpu_seconds()
        asyncio.run(store.set(f"c/0/{index}", prototype.buffer.from_bytes(blob)))
        compute += computed - started
        code += coded - computed
        write += cpu_seconds() - coded
        size += len(blob)
    return compute, code, write, size


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--max-error", type=float, default=0.01)
    parser.add_argument(
        "--mmap-threshold", type=int, help="MALLOC_MMAP_THRESHOLD_ for the workers, in bytes (glibc's, by default)"
    )
    args = parser.parse_args()
    if args.mmap_threshold is not None:
        dask.config.set({"distributed.nanny.pre-spawn-environ.MALLOC_MMAP_THRESHOLD_": args.mmap_threshold})
    codec = TidewellCodec(max_error=args.max_error)
    with tempfile.TemporaryDirectory(dir=".") as scratch:
        root = Path(scratch)
        load = os.getloadavg()
        cluster = LocalCluster(n_workers=1, threads_per_worker=1, processes=True, dashboard_address=None)  # type: ignore[no-untyped-call]
        with cluster, Client(cluster) as client:  # type: ignore[no-untyped-call]
            compute, code, write, size = client.submit(split, codec, root).result()
        one = cluster_write(1, args.repeat, codec, root)
        two = cluster_write(2, args.repeat, codec, root)
    samples = CHANNELS * SAMPLES
    ratio = samples * 4 / size
    print(f"{samples / 1e6:.1f}M float32 samples ({samples * 4 / 2**20:.0f} MiB) in {SAMPLES // CHUNK} chunks of "
          f"{CHANNELS}x{CHUNK}, max_error={args.max_error}: {size / 2**20:.1f} MiB stored ({ratio:.1f}:1)")  # fmt: skip
    print(f"load average of the machine (other work included) before the runs: {load[0]:.1f}; "
          f"workers' MALLOC_MMAP_THRESHOLD_: {args.mmap_threshold or 'unset'}")  # fmt: skip
    for wall, used, here in (one, two):
        workers = ", ".join(f"{seconds:.2f}" for seconds in used)
        rate = samples / wall / 1e6
        label = f"{len(used)} worker process{'es' if len(used) > 1 else '  '}"
        print(f"{label}: {wall:6.2f} s wall ({rate:4.1f} M samples/s); "
              f"processor s: worker {workers}, scheduler {here:.2f}")  # fmt: skip
    print(f"2 workers are {one[0] / two[0]:.2f}x as fast as 1; the split of the work alone allows "
          f"{sum(one[1]) / max(two[1]):.2f}x (1-worker processor s / the busiest of 2)")  # fmt: skip
    total = sum(one[1]) + one[2]
    print(f"processor time of the 1-worker run, {total:.2f} s:")
    for what, seconds in [
        ("codec", code),
        ("computing the chunks", compute),
        ("store (writing the coded bytes)", write),
        ("scheduler, zarr, Dask's worker", total - compute - code - write),
    ]:
        print(f"  {what:<32} {seconds:6.2f} s  {100 * seconds / total:5.1f}%")


if __name__ == "__main__":
    main()
