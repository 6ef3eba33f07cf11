"""tidewell_tools: signals as users hold them, on top of the tidewell codec.

Multi-channel arrays (last axis time; float32, float64 or integers up to 32 bits) with NaN and
±inf gaps or a fill value, cut into chunks and stored in one checksummed container, each chunk
coded to the quality asked for::

    blob = encode(array, max_error=0.01, metadata={"rate_hz": 250}, threads=0)
    back = decode(blob)            # same dtype and shape, gaps where they were
    info = describe(blob)          # dtype, shape, chunks, metadata; checksums checked
    part = decode(blob, 1000, 2000)  # samples 1000 to 1999 of every row, from their chunks alone
    with open("rec.tdw") as box:   # a file read by windows: box[2, 60_000:61_000]
        ...

Errors: one class per kind a caller branches on, all ``ValueError`` (:mod:`tidewell_tools.errors`).
Streaming and parallel coding: :class:`ContainerWriter`, :class:`ContainerReader`,
:func:`encode_block` with :class:`Settings`. Targets: :class:`Target`, :func:`make_target`.
HDF5 datasets (h5py, h5dump and every HDF5 program) through the filter plugin: :mod:`tidewell_tools.hdf5`.
Zarr arrays, and through them xarray and Dask: :mod:`tidewell_tools.zarr_codec` (Zarr v3) and
:mod:`tidewell_tools.numcodecs_codec` (numcodecs, Zarr v2).
"""

import importlib
import importlib.util
from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from .arrays import DTYPES
    from .container import ChunkInfo, ContainerInfo, decode, describe, encode, encode_block, header_bytes, verify
    from .errors import DamagedError, OutOfMemoryError, OutOfReachError, SettingError, TidewellError, TruncatedError
    from .settings import (
        CODERS,
        CUTOFFS,
        DEFAULT_CHUNK_SAMPLES,
        ENGINES,
        MAX_CHUNK_SAMPLES,
        METHODS,
        CodecOptions,
        Settings,
    )
    from .stream import ContainerReader, ContainerWriter
    from .target import TARGET_KINDS, Target, TargetKind, make_target
    from .windows import Container, ContainerFile, open

# Where each name lives. They are imported when first used, not with the package, so that the
# command (a module of this package) can take charge of Ctrl-C before NumPy and the codec load.
_HOMES = {
    "DTYPES": "arrays",
    **dict.fromkeys(
        ("ChunkInfo", "ContainerInfo", "decode", "describe", "encode", "encode_block", "header_bytes", "verify"),
        "container",
    ),
    **dict.fromkeys(
        ("DamagedError", "OutOfMemoryError", "OutOfReachError", "SettingError", "TidewellError", "TruncatedError"),
        "errors",
    ),
    **dict.fromkeys(
        (
            "CODERS",
            "CUTOFFS",
            "DEFAULT_CHUNK_SAMPLES",
            "ENGINES",
            "MAX_CHUNK_SAMPLES",
            "METHODS",
            "CodecOptions",
            "Settings",
        ),
        "settings",
    ),
    **dict.fromkeys(("ContainerReader", "ContainerWriter"), "stream"),
    **dict.fromkeys(("TARGET_KINDS", "Target", "TargetKind", "make_target"), "target"),
    **dict.fromkeys(("Container", "ContainerFile", "open"), "windows"),
}


def __getattr__(name: str) -> Any:
    home = _HOMES.get(name)
    if home is None:  # a module of the package, as tt.windows was once the package had loaded it
        if name.startswith("_") or importlib.util.find_spec(f"{__name__}.{name}") is None:
            raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
        return importlib.import_module(f".{name}", __name__)
    value = getattr(importlib.import_module(f".{home}", __name__), name)
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    return sorted({*globals(), *__all__})


__all__ = [
    "CODERS",
    "CUTOFFS",
    "DEFAULT_CHUNK_SAMPLES",
    "DTYPES",
    "ENGINES",
    "MAX_CHUNK_SAMPLES",
    "METHODS",
    "TARGET_KINDS",
    "ChunkInfo",
    "CodecOptions",
    "Container",
    "ContainerFile",
    "ContainerInfo",
    "ContainerReader",
    "ContainerWriter",
    "DamagedError",
    "OutOfMemoryError",
    "OutOfReachError",
    "SettingError",
    "Settings",
    "Target",
    "TargetKind",
    "TidewellError",
    "TruncatedError",
    "decode",
    "describe",
    "encode",
    "encode_block",
    "header_bytes",
    "make_target",
    "open",
    "verify",
]
