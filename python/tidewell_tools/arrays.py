"""Checks on the arrays and metadata handed to the encoder."""

from __future__ import annotations

import json
from typing import Any

import numpy as np
import numpy.typing as npt

from . import _core
from .errors import DamagedError, SettingError

# The element types a container holds, by name, from the C++ table.
DTYPES: dict[str, np.dtype[Any]] = {name: np.dtype(name) for name in _core.DTYPES}
_NAMES = ", ".join(list(DTYPES)[:-1]) + " or " + list(DTYPES)[-1]

Signal = npt.NDArray[np.floating[Any] | np.integer[Any]]


def as_signal(array: object) -> Signal:
    """``array`` itself when it can be coded, in native byte order; never modified."""
    if not isinstance(array, np.ndarray):
        raise TypeError(f"expected a numpy.ndarray of {_NAMES}, not {type(array).__name__}")
    if array.dtype.newbyteorder("=") not in DTYPES.values():
        raise TypeError(f"dtype {array.dtype} is not supported; pass {_NAMES}")
    if array.ndim == 0:
        raise SettingError("a 0-d array has no time axis; pass at least one dimension")
    if not array.dtype.isnative:
        array = array.astype(array.dtype.newbyteorder("="))
    return array


def dtype_name(dtype: npt.DTypeLike) -> str:
    """The name of ``dtype`` in native byte order, as the container knows it."""
    resolved = np.dtype(dtype).newbyteorder("=")
    if resolved not in DTYPES.values():
        raise TypeError(f"dtype {np.dtype(dtype)} is not supported; use {_NAMES}")
    return resolved.name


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
        raise DamagedError(f"container metadata is not valid JSON: {error}") from None
    if not isinstance(value, dict):
        raise DamagedError("container metadata is not a JSON object")
    return value


def rows_view(array: Signal) -> Signal:
    """The array as (rows, time): a view wherever numpy can make one."""
    rows = int(np.prod(array.shape[:-1], dtype=np.int64))
    return array.reshape(rows, array.shape[-1])
