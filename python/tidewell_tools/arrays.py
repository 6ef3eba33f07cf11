"""Checks on the arrays and metadata handed to the encoder."""

from __future__ import annotations

import json
from typing import Any

import numpy as np
import numpy.typing as npt

DTYPE_CODES: dict[np.dtype[Any], int] = {np.dtype(np.float32): 1, np.dtype(np.float64): 2}
DTYPES: dict[int, np.dtype[Any]] = {code: dtype for dtype, code in DTYPE_CODES.items()}

Signal = npt.NDArray[np.float32] | npt.NDArray[np.float64]


def as_signal(array: object) -> Signal:
    """``array`` itself when it can be coded, in native byte order; never modified."""
    if not isinstance(array, np.ndarray):
        raise TypeError(f"expected a numpy.ndarray of float32 or float64, not {type(array).__name__}")
    if array.dtype.kind != "f" or array.dtype.itemsize not in (4, 8):
        raise TypeError(f"dtype {array.dtype} is not supported; pass float32 or float64")
    if array.ndim == 0:
        raise ValueError("a 0-d array has no time axis; pass at least one dimension")
    if not array.dtype.isnative:
        array = array.astype(array.dtype.newbyteorder("="))
    return array


def dtype_code(dtype: npt.DTypeLike) -> int:
    resolved = np.dtype(dtype)
    if resolved.newbyteorder("=") not in DTYPE_CODES:
        raise TypeError(f"dtype {resolved} is not supported; use float32 or float64")
    return DTYPE_CODES[resolved.newbyteorder("=")]


def metadata_bytes(metadata: dict[str, Any] | None) -> bytes:
    if metadata is None:
        return b""
    if not isinstance(metadata, dict):
        raise TypeError(f"metadata must be a dict, not {type(metadata).__name__}")
    return json.dumps(metadata, ensure_ascii=False, allow_nan=False).encode()


def metadata_dict(stored: bytes) -> dict[str, Any]:
    if not stored:
        return {}
    try:
        value = json.loads(stored.decode())
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        raise ValueError(f"container metadata is not valid JSON: {error}") from None
    if not isinstance(value, dict):
        raise ValueError("container metadata is not a JSON object")
    return value


def rows_view(array: Signal) -> Signal:
    """The array as (rows, time): a view wherever numpy can make one."""
    rows = int(np.prod(array.shape[:-1], dtype=np.int64))
    return array.reshape(rows, array.shape[-1])
