"""tidewell as a numcodecs codec, ``{"id": "tidewell", ...}``: the compressor of Zarr v2 arrays.

Registered through the ``numcodecs.codecs`` entry point, so ``numcodecs.get_codec`` finds it
without this module being imported first::

    codec = Tidewell(max_error=0.01)
    blob = codec.encode(chunk)     # a float32/float64 array, last axis time, NaN gaps kept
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
    """Codes a float32 or float64 chunk of any shape (last axis time) into a tidewell container.

    Settings are those of a ``tidewell.CompressionOptions`` (``method``, ``scale``, ``cutoff``,
    ``coder``, ``quant_multiplier``) and at most one quality target (``max_error``,
    ``rms_error``, ``snr_db``, ``bits_per_sample``); ValueError or TypeError for a bad one, here
    and not at the first chunk. Chunks must be C-ordered and native-endian, since that is how they
    come back.
    """

    codec_id = "tidewell"

    def __init__(self, **config: Any) -> None:
        self._config = CodecConfig.parse(config)

    def get_config(self) -> dict[str, Any]:
        return {"id": self.codec_id, **self._config.to_json()}

    def __repr__(self) -> str:
        return f"Tidewell({self._config.arguments()})"

    def encode(self, buf: Any) -> bytes:
        return self._config.encode_chunk(chunk_signal(buf))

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
