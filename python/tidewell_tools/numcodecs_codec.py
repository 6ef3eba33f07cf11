"""tidewell as a numcodecs codec, ``{"id": "tidewell", ...}``: the compressor of Zarr v2 arrays.

Registered through the ``numcodecs.codecs`` entry point, so ``numcodecs.get_codec`` finds it
without this module being imported first::

    codec = Tidewell(max_error=0.01)
    blob = codec.encode(chunk)     # a float or integer array, last axis time, NaN gaps kept
    back = codec.decode(blob)      # same dtype and shape
"""

from __future__ import annotations

from typing import Any

import numpy as np

try:
    from numcodecs.abc import Codec
    from numcodecs.compat import ndarray_copy
except ImportError as error:  # pragma: no cover - depends on the environment
    raise ImportError(f"the tidewell numcodecs codec needs numcodecs: pip install 'tidewell[zarr]' ({error})") from None

from .arrays import Signal
from .chunk_codec import CodecConfig, chunk_signal
from .container import decode


class Tidewell(Codec):  # type: ignore[misc]  # numcodecs has no type information
    """Codes a chunk of any shape (last axis time) into a tidewell container.

    Settings are those of a ``tidewell.CompressionOptions`` (``method``, ``scale``, ``cutoff``,
    ``coder``, ``quant_multiplier``), the ``engine``, at most one quality target (``max_error``,
    ``rms_error``, ``snr_db``, ``bits_per_sample``) and a ``fill_value``: give a Zarr v2 array's
    fill value here too (Zarr v2 pads the chunks at the array's edges with it without telling its
    compressor), so that it is kept exactly and measured with nothing. ValueError or TypeError for
    a bad setting, here and not at the first chunk. Chunks must be C-ordered and native-endian,
    since that is how they come back.
    """

    codec_id = "tidewell"

    def __init__(self, **config: Any) -> None:
        self._config = CodecConfig.parse(config)

    def get_config(self) -> dict[str, Any]:
        return {"id": self.codec_id, **self._config.to_json()}

    def __repr__(self) -> str:
        return f"Tidewell({self._config.arguments()})"

    def encode(self, buf: Any) -> bytes:
        return self._config.encode_chunk(chunk_signal(buf), self._config.fill_value)

    def decode(self, buf: Any, out: Any = None) -> Signal:
        """The chunk, with its dtype and shape; written into ``out`` when one is given (an array
        of the chunk's shape, or any buffer of its size, filled in C order)."""
        array = decode(buf)
        if out is None:
            return array
        if isinstance(out, np.ndarray) and out.shape == array.shape:
            np.copyto(out, array, casting="no")  # each sample to its place, whatever out's memory order
            return out
        copied: Signal = ndarray_copy(array, out)
        return copied
