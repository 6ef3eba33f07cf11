import contextlib
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from tidewell import CompressionOptions, compress_signal, decompress_signal


def make_jobs(signal):
    options = [CompressionOptions(), CompressionOptions(coder="arans"), CompressionOptions("db4", 8, "high", "deflate")]
    return [(signal[: 500 + 97 * i], options[i % len(options)]) for i in range(48)]


def round_trip(job):
    data, options = job
    blob = compress_signal(data, options)
    return blob, decompress_signal(blob)


def test_concurrent_calls_match_a_single_thread(signal):
    jobs = make_jobs(signal)
    expected = [round_trip(job) for job in jobs]
    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(round_trip, jobs * 4))
    for (blob, restored), (want_blob, want_restored) in zip(results, expected * 4, strict=True):
        assert blob == want_blob
        np.testing.assert_array_equal(restored, want_restored)


def test_first_calls_racing_in_a_fresh_interpreter():
    # Lazily created process-wide state (NumPy's API table, the result holder's type) is set up by
    # whichever thread comes first; every other thread must wait for it, not see it half made.
    code = """
import threading
import numpy as np
import tidewell
data = np.linspace(0.0, 1.0, 1000, dtype=np.float32)
barrier = threading.Barrier(16)
results = []
def work():
    barrier.wait()
    results.append(tidewell.decompress_signal(tidewell.compress_signal(data)).tobytes())
threads = [threading.Thread(target=work) for _ in range(16)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(len(results), len(set(results)))
"""
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=False)
    assert result.stdout.split() == ["16", "1"], result.stderr


def resident_bytes() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_repeated_calls_do_not_grow_memory(signal):
    wide = signal.astype(np.float64)
    options = CompressionOptions(method="sym4")

    def calls(count):
        for _ in range(count):
            decompress_signal(compress_signal(signal))
            decompress_signal(compress_signal(wide, options))
            with contextlib.suppress(ValueError):
                decompress_signal(compress_signal(signal)[:-1])

    calls(200)  # warm-up: allocator pools, lazily created types
    before = resident_bytes()
    calls(1000)  # leaking the two 16 KiB results of each round would add 32 MiB
    assert resident_bytes() - before < 8 * 1024 * 1024
