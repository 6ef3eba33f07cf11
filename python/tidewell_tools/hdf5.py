"""HDF5 datasets coded by tidewell, through the HDF5 filter plugin installed with this package.

Each chunk of a dataset is stored as a container (rows along the chunk's last axis, NaN, ±inf and
the dataset's fill value kept exactly, checksums checked on read), so every program that reads
HDF5 reads it, given the plugin::

    import h5py
    from tidewell_tools import hdf5

    hdf5.register()                                  # once per process, before h5py needs the filter
    with h5py.File("run.h5", "w") as f:
        f.create_dataset("eeg", data=eeg, chunks=(4, 65536), compression=hdf5.Tidewell(max_error=0.05))

Other programs (h5dump, h5repack, nccopy, C, Fortran, MATLAB) find the plugin through the
environment: add the folder ``python -m tidewell_tools.hdf5`` prints to ``HDF5_PLUGIN_PATH``.
"""

from __future__ import annotations

import importlib
from collections.abc import Iterator, Mapping
from pathlib import Path
from typing import TYPE_CHECKING, Any, TypedDict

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
    engine: str = "auto",
    **quality: float | None,
) -> Compression:
    """``compression=`` and ``compression_opts=`` for ``h5py.File.create_dataset``.

    The dataset must be chunked, of an element type the container holds (float32, float64, int8 to
    uint32, little-endian), with no filter ahead of this one (shuffle,
    scaleoffset, nbit or another compressor would hand it bytes that are not the samples; such a
    dataset is refused when it is created, while fletcher32 and compressors may follow). Each chunk
    is coded by ``engine`` with ``options`` and at most one quality target (by keyword,
    ``max_error=0.01`` and the like, or as ``target``), met on every chunk as in
    :func:`tidewell_tools.encode`, on the samples
    the dataset holds: the dataset's fill value, which pads the chunks at its edges, is kept exactly
    and measured with nothing. A ``bits_per_sample`` target that a chunk cannot reach gives that
    chunk its coarsest coding; an error or SNR target out of reach makes the filter decline the
    chunk, which h5py's HDF5 then stores exact and uncompressed. TypeError or SettingError for a bad
    setting. The filter's messages on HDF5's error stack end with the kind of failure in brackets
    (``[damaged]``, ``[truncated]``, ``[invalid_setting]``, ``[out_of_reach]``, ``[out_of_memory]``).
    """
    settings = Settings.create(options, one_target(target, quality), engine=engine)
    return {"compression": FILTER_ID, "compression_opts": tuple(_core.hdf5_parameters(settings.core()))}


# h5py takes a filter object, ``compression=Tidewell(...)``, when it derives from h5py's own base;
# without h5py the object still serves as ``**Tidewell(...)``.
if TYPE_CHECKING:
    _FilterBase = Mapping[str, Any]
else:
    try:
        _FilterBase = importlib.import_module("h5py").filters.FilterRefBase
    except ImportError:  # pragma: no cover - depends on the environment
        _FilterBase = Mapping


class Tidewell(_FilterBase):
    """The tidewell filter with its settings, as h5py takes a filter object::

        f.create_dataset("eeg", data=eeg, chunks=(4, 65536), compression=Tidewell(max_error=0.05))

    Arguments as :func:`compression`; ``filter_id`` and ``filter_options`` are the filter's id and
    parameters (for ``h5repack -f UD=...``), and ``**Tidewell(...)`` gives ``compression=`` and
    ``compression_opts=`` as :func:`compression` does.
    """

    filter_id: int = FILTER_ID
    filter_options: tuple[int, ...]

    def __init__(
        self,
        *,
        target: Target | None = None,
        options: tidewell.CompressionOptions | CodecOptions | None = None,
        engine: str = "auto",
        **quality: float | None,
    ) -> None:
        self.filter_options = compression(target=target, options=options, engine=engine, **quality)["compression_opts"]

    def __getitem__(self, key: str) -> Any:
        return {"compression": self.filter_id, "compression_opts": self.filter_options}[key]

    def __iter__(self) -> Iterator[str]:
        return iter(("compression", "compression_opts"))

    def __len__(self) -> int:
        return 2

    def __repr__(self) -> str:
        return f"Tidewell(filter_options={self.filter_options})"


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
