"""The check the client tests share: every chunk a client handed the codec meets the target on
the samples the array holds there, and gives back its fill value, NaN and infinities exactly."""

from __future__ import annotations

import itertools
from typing import Any

import numpy as np


def chunk_rows(x: np.ndarray[Any, Any], chunks: tuple[int, ...]) -> Any:
    """The rows the codec coded, as (given, index) pairs: each chunk's rows along its last axis,
    cut to the array's extent (the rest was padding)."""
    grid = [range(0, n, c) for n, c in zip(x.shape, chunks, strict=True)]
    for corner in itertools.product(*grid):
        block = tuple(slice(at, at + c) for at, c in zip(corner, chunks, strict=True))
        for index in np.ndindex(x[block].shape[:-1]):
            row = tuple(slice(b.start + i, b.start + i + 1) for b, i in zip(block[:-1], index, strict=True))
            yield (*row, block[-1])


def check_chunks(
    x: np.ndarray[Any, Any], y: np.ndarray[Any, Any], chunks: tuple[int, ...], target: dict[str, float], fill: Any
) -> None:
    """``y``, read back, against ``x``, written in ``chunks`` with ``target`` and fill value ``fill``."""
    assert y.dtype == x.dtype and y.shape == x.shape
    kept = ~np.isfinite(x) if x.dtype.kind == "f" else np.zeros(x.shape, bool)
    if fill is not None:  # bit for bit, as the codec compares: -0.0 is no fill of 0.0
        bits = f"u{x.dtype.itemsize}"
        kept |= x.view(bits) == np.asarray(fill, x.dtype).view(bits)
    np.testing.assert_array_equal(y[kept], x[kept])  # NaN where NaN was, and the fill value exactly
    for where in chunk_rows(x, chunks):
        real = ~kept[where]
        given, err = x[where][real].astype(np.float64), y[where][real].astype(np.float64) - x[where][real]
        if not given.size:
            continue
        for kind, value in target.items():
            if kind == "max_error":
                assert np.max(np.abs(err)) <= value, (where, np.max(np.abs(err)))
            elif kind == "rms_error":
                assert np.sqrt(np.mean(err**2)) <= value, (where, np.sqrt(np.mean(err**2)))
            elif kind == "snr_db" and np.ptp(given) > 0 and np.any(err):
                power = np.sum((given - given.mean()) ** 2)
                assert 10 * np.log10(power / np.sum(err**2)) >= value, where
