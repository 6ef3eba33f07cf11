"""Damaged buffers: thousands of random mutations of valid buffers of every coder must each either
decode to a float32 array of the length its header names or raise ValueError, never another
exception or a crash, and decoding them must not make the process's memory grow."""

import random
import resource
import struct

import numpy as np
import pytest
from tidewell import CompressionOptions, compress_signal, decompress_signal

HEADER = 52
MUTATIONS_PER_BUFFER = 800
METHOD_TAGS = [b"cf53", b"cf97", b"db04", b"sym4"]


def valid_buffers(coder: str) -> list[bytes]:
    rng = np.random.default_rng(11)
    buffers = []
    for i, (length, method) in enumerate([(7, "cdf53"), (90, "db4"), (700, "cdf97"), (2500, "sym4"), (20000, "cdf97")]):
        t = np.arange(length, dtype=np.float64)
        signal = np.sin(t / 17.0) + np.cumsum(rng.standard_normal(length)) * 0.1
        options = CompressionOptions(method=method, scale=6 + (2 * i) % 7, cutoff="medium", coder=coder)
        buffers.append(compress_signal(signal.astype(np.float32), options))
    return buffers


def random_u32(rng: random.Random, current: int) -> int:
    return (
        rng.choice(
            [
                0,
                1,
                2,
                7,
                current - 1,
                current + 1,
                2 * current,
                2**31 - 1,
                2**31,
                2**32 - 1,
                rng.getrandbits(32),
                rng.getrandbits(12),
            ]
        )
        % 2**32
    )


def edit_header(rng: random.Random, data: bytearray) -> None:
    field = rng.randrange(8)
    if field == 0:
        data[12] = rng.choice([0, 1, 2, 8, 9, 10, 11, rng.randrange(256)])  # levels
    elif field == 1:
        struct.pack_into("<I", data, 16, random_u32(rng, struct.unpack_from("<I", data, 16)[0]))  # samples
    elif field == 2:
        struct.pack_into("<I", data, 32, random_u32(rng, struct.unpack_from("<I", data, 32)[0]))  # payload_len
    elif field == 3:
        data[14] = rng.randrange(3)  # the payload read by another coder
    elif field == 4:
        data[8:12] = rng.choice(METHOD_TAGS)
    elif field == 5:
        data[13] = rng.randrange(6, 13)  # scale
    else:
        offset = rng.choice([20, 24, 28, 36])  # min, max, mean, quant_multiplier
        data[offset : offset + 4] = rng.getrandbits(32).to_bytes(4, "little")


def flip_anywhere(rng: random.Random, out: bytearray, others: list[bytes]) -> bytearray:
    for _ in range(rng.randint(1, 4)):
        pos = rng.randrange(len(out))
        out[pos] ^= 1 << rng.randrange(8)
    return out


def flip_framing(rng: random.Random, out: bytearray, others: list[bytes]) -> bytearray:
    """Bit flips in the payload's own framing: counts, widths, varints, first state."""
    for _ in range(rng.randint(1, 3)):
        pos = min(len(out) - 1, HEADER + rng.randrange(12))
        out[pos] ^= 1 << rng.randrange(8)
    return out


def truncate(rng: random.Random, out: bytearray, others: list[bytes]) -> bytearray:
    del out[rng.randrange(len(out)) :]
    return out


def edit_fields(rng: random.Random, out: bytearray, others: list[bytes]) -> bytearray:
    edit_header(rng, out)
    return out


def foreign_payload(rng: random.Random, out: bytearray, others: list[bytes]) -> bytearray:
    """This header over another buffer's payload, with or without its length."""
    other = rng.choice(others)
    out = out[:HEADER] + bytearray(other[HEADER:])
    if rng.random() < 0.5:
        struct.pack_into("<I", out, 32, len(other) - HEADER)
    return out


def foreign_run(rng: random.Random, out: bytearray, others: list[bytes]) -> bytearray:
    """A run of the payload replaced by bytes of another buffer."""
    other = rng.choice(others)
    start = rng.randrange(HEADER, len(out)) if len(out) > HEADER else HEADER
    run = rng.randint(1, 64)
    source = rng.randrange(max(1, len(other) - run))
    out[start : start + run] = other[source : source + run]
    return out


def random_bytes(rng: random.Random, out: bytearray, others: list[bytes]) -> bytearray:
    """Random bytes overwritten, inserted or removed."""
    pos = rng.randrange(len(out))
    run = rng.randint(1, 16)
    choice = rng.randrange(3)
    if choice == 0:
        out[pos : pos + run] = rng.randbytes(run)
    elif choice == 1:
        out[pos:pos] = rng.randbytes(run)
    else:
        del out[pos : pos + run]
    return out


MUTATIONS = (flip_anywhere, flip_framing, truncate, edit_fields, foreign_payload, foreign_run, random_bytes)


def mutate(rng: random.Random, data: bytes, others: list[bytes]) -> bytes:
    return bytes(MUTATIONS[rng.randrange(len(MUTATIONS))](rng, bytearray(data), others))


def peak_rss_bytes() -> int:
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def current_rss_bytes() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * resource.getpagesize()


def decode_all(mutants: list[bytes]) -> tuple[int, int]:
    decoded = refused = 0
    for blob in mutants:
        try:
            restored = decompress_signal(blob)
        except ValueError:
            refused += 1
            continue
        decoded += 1
        assert restored.dtype == np.float32 and restored.ndim == 1
        assert restored.size == struct.unpack_from("<I", blob, 16)[0]
    return decoded, refused


@pytest.mark.parametrize("coder", ["deflate", "arans", "cmodel"])
def test_mutated_buffers_decode_or_raise_value_error(coder):
    rng = random.Random(f"tidewell-{coder}")
    buffers = valid_buffers(coder)
    others = buffers + valid_buffers("cmodel" if coder != "cmodel" else "arans")
    mutants = [mutate(rng, blob, others) for blob in buffers for _ in range(MUTATIONS_PER_BUFFER)]

    decode_all(mutants[:200])  # warm-up: allocator pools, lazily created types
    peak_before = peak_rss_bytes()
    rss_before = current_rss_bytes()
    decoded, refused = decode_all(mutants)
    # No mutant may make the decoder reserve far more than its few kilobytes can describe, and
    # nothing may stay behind.
    assert peak_rss_bytes() - peak_before < 64 * 1024 * 1024
    assert current_rss_bytes() - rss_before < 8 * 1024 * 1024
    # Both outcomes occur, so the mutations neither all break nor all spare the buffers.
    assert decoded > 0 and refused > 0
