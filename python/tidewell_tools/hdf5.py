"""HDF5 datasets coded by tidewell, through the HDF5 filter plugin installed with this package.

Each chunk of a dataset is stored as a container (rows along the chunk's last axis, NaN and ±inf
kept, checksums checked on read), so every program that reads HDF5 reads it, given the plugin::

    import h5py
    from tidewell_tools import hdf5

    hdf5.register()                                  # once per process, before h5py needs the filter
    with h5py.File("run.h5", "w") as f:
        f.create_dataset("eeg", data=eeg, chunks=(4, 65536), **hdf5.compression(max_error=0.05))

Other programs (h5dump, h5repack, C, Fortran, MATLAB) find the plugin through the environment:
``export HDF5_PLUGIN_PATH="$(python -m tidewell_tools.hdf5)"``.
"""

from __future__ import annotations

import importlib
from pathlib import Path
from typing import Any, TypedDict

import tidewell

from . import _core
from .settings import CodecOptions, Settings
from .target import Target, one_target

FILTER_ID: int = _core.HDF5_FILTER_ID


class Compression(TypedDict):
    """The ``create_dataset`` arguments that select the tidewell filter."""

    compression: int
    compression_opts: tuple[int, ...]


def plugin_dir() -> str:
    """The folder holding the plugin, for ``HDF5_PLUGIN_PATH`` (it holds nothing else)."""
    return str(Path(__file__).with_name("hdf5_plugin"))


def compression(
    *,
    target: Target | None = None,
    options: tidewell.CompressionOptions | CodecOptions | None = None,
    **quality: float | None,
) -> Compression:
    """``compression=`` and ``compression_opts=`` for ``h5py.File.create_dataset``.

    The dataset must be chunked, of float32 or float64; each chunk is coded with ``options`` and at
    most one quality target (by keyword, ``max_error=0.01`` and the like, or as ``target``), met on
    every chunk as in :func:`tidewell_tools.encode`. A
    ``bits_per_sample`` target that a chunk cannot reach gives that chunk its coarsest coding; an
    error or SNR target out of reach makes the filter decline the chunk, which h5py's HDF5 then
    stores exact and uncompressed. TypeError or SettingError for a bad setting. The filter's
    messages on HDF5's error stack end with the kind of failure in brackets (``[damaged]``,
    ``[truncated]``, ``[invalid_setting]``, ``[out_of_reach]``, ``[out_of_memory]``).
    """
    settings = Settings.create(options, one_target(target, quality))
    return {"compression": FILTER_ID, "compression_opts": tuple(_core.hdf5_parameters(settings.core()))}


def _h5py() -> Any:
    try:
        return importlib.import_module("h5py")
    except ImportError as error:
        raise ImportError("tidewell_tools.hdf5 needs h5py: pip install 'tidewell[hdf5]'") from error


def register() -> None:
    """Make the running h5py find the plugin: its folder goes first on HDF5's plugin search path
    (once, however often this is called). RuntimeError when HDF5 still cannot load it."""
    h5py = _h5py()
    folder = plugin_dir().encode()
    if folder not in (h5py.h5pl.get(i) for i in range(h5py.h5pl.size())):
        h5py.h5pl.prepend(folder)
    if not h5py.h5z.filter_avail(FILTER_ID):
        raise RuntimeError(f"HDF5 cannot load the tidewell filter plugin from {plugin_dir()}")


if __name__ == "__main__":
    print(plugin_dir())
