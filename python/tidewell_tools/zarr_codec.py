"""tidewell as the array-to-bytes codec of Zarr v3 arrays, named ``tidewell`` in their metadata.

Registered through the ``zarr.codecs`` entry point, so any process opens the arrays it wrote from
their metadata alone::

    array = zarr.create_array(store, shape=(4, 10_000_000), chunks=(4, 1_000_000), dtype="float32",
                              serializer=TidewellCodec(max_error=0.01), compressors=None)
"""

from __future__ import annotations

import asyncio
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Self

try:
    from zarr.abc.codec import ArrayBytesCodec, ArrayBytesCodecPartialDecodeMixin, ArrayBytesCodecPartialEncodeMixin
    from zarr.core.common import parse_named_configuration
except ImportError as error:  # pragma: no cover - depends on the environment
    raise ImportError(f"the tidewell Zarr codec needs zarr 3: pip install 'tidewell[zarr]' ({error})") from None

from .chunk_codec import CodecConfig, check_chunk_shape, check_dtype, decode_chunk, fill_of, naming
from .errors import SettingError
from .settings import FillValue

if TYPE_CHECKING:
    import numpy as np
    from zarr.abc.store import ByteGetter, ByteSetter
    from zarr.core.array_spec import ArraySpec
    from zarr.core.buffer import Buffer, NDBuffer
    from zarr.core.chunk_grids import ChunkGrid
    from zarr.core.common import JSON
    from zarr.core.dtype.wrapper import TBaseDType, TBaseScalar, ZDType
    from zarr.core.indexing import SelectorTuple

CODEC_NAME = "tidewell"


@dataclass(frozen=True)
class TidewellCodec(ArrayBytesCodecPartialDecodeMixin, ArrayBytesCodecPartialEncodeMixin, ArrayBytesCodec):
    """Codes each chunk of an array (last axis time) into a tidewell container.

    Settings are those of a ``tidewell.CompressionOptions`` (``method``, ``scale``, ``cutoff``,
    ``coder``, ``quant_multiplier``), the ``engine`` and at most one quality target
    (``max_error``, ``rms_error``, ``snr_db``, ``bits_per_sample``), met on the array's samples:
    the array's fill value, which pads the chunks at its edges, is kept exactly and measured with
    nothing. ``fill_value`` names another value that marks missing samples, for arrays whose fill
    value does not (xarray gives Zarr NaN and keeps netCDF's ``_FillValue`` as an attribute); it
    must then be the array's fill value too, unless that is NaN or infinite. A bad setting, or an
    array of an element type the container does not hold, is refused when the array is created or
    opened.
    """

    is_fixed_size = False

    config: CodecConfig

    def __init__(self, **config: Any) -> None:
        object.__setattr__(self, "config", CodecConfig.parse(config))

    @classmethod
    def from_dict(cls, data: dict[str, JSON]) -> Self:
        _, config = parse_named_configuration(data, CODEC_NAME, require_configuration=False)
        return cls(**(config or {}))

    def to_dict(self) -> dict[str, JSON]:
        return {"name": CODEC_NAME, "configuration": self.config.to_json()}

    def __repr__(self) -> str:
        return f"TidewellCodec({self.config.arguments()})"

    def validate(
        self, *, shape: tuple[int, ...], dtype: ZDType[TBaseDType, TBaseScalar], chunk_grid: ChunkGrid
    ) -> None:
        check_dtype(dtype.to_native_dtype())
        check_chunk_shape(shape)

    def compute_encoded_size(self, input_byte_length: int, chunk_spec: ArraySpec) -> int:
        raise NotImplementedError("the size of a tidewell chunk depends on its samples")

    async def _encode_single(self, chunk_array: NDBuffer, chunk_spec: ArraySpec) -> Buffer | None:
        return await self._encode(chunk_array.as_numpy_array(), chunk_spec, "tidewell chunk")

    async def _encode_partial_single(
        self, byte_setter: ByteSetter, chunk_array: NDBuffer, selection: SelectorTuple, chunk_spec: ArraySpec
    ) -> None:
        # Zarr writes through here, with the chunk's store path, so that an error names its key. A
        # chunk written in part is merged into what it held (or its fill value), as Zarr would.
        where = f"chunk {byte_setter}"
        value = chunk_array.as_numpy_array()
        if _covers(selection, chunk_spec.shape) and value.shape == chunk_spec.shape:
            chunk = value
        else:
            chunk = await self._read_or_fill(byte_setter, chunk_spec, where)
            chunk[selection] = value
        if not chunk_spec.config.write_empty_chunks and chunk_spec.prototype.nd_buffer.from_numpy_array(
            chunk
        ).all_equal(chunk_spec.fill_value):
            await byte_setter.delete()
            return
        await byte_setter.set(await self._encode(chunk, chunk_spec, where))

    async def _encode(self, chunk: np.ndarray[Any, Any], chunk_spec: ArraySpec, where: str) -> Buffer:
        # Zarr's threads code chunks in parallel on a free-threaded interpreter only: on a standard one
        # the codec keeps the interpreter lock.
        def encode() -> bytes:
            with naming(where):
                return self.config.encode_chunk(chunk, self._fill(chunk_spec))

        return chunk_spec.prototype.buffer.from_bytes(await asyncio.to_thread(encode))

    def _fill(self, chunk_spec: ArraySpec) -> FillValue | None:
        """The codec's own fill value, else the array's: one per chunk, and the array's pads edge
        chunks, so two that differ cannot both be kept."""
        array = fill_of(chunk_spec.fill_value)
        own = self.config.fill_value
        if own is not None and array is not None and array != own:
            raise SettingError(
                f"the tidewell codec's fill_value {own!r} differs from the array's {array!r}, which pads its edge "
                "chunks; give the array the same fill value, or none to the codec"
            )
        return own if own is not None else array

    async def _read_or_fill(self, byte_setter: ByteSetter, chunk_spec: ArraySpec, where: str) -> np.ndarray[Any, Any]:
        stored = await byte_setter.get(prototype=chunk_spec.prototype)
        if stored is None:
            dtype = chunk_spec.dtype.to_native_dtype()
            return chunk_spec.prototype.nd_buffer.create(
                shape=chunk_spec.shape, dtype=dtype, fill_value=chunk_spec.fill_value
            ).as_numpy_array()
        return (await self._decode(stored, chunk_spec, where)).as_numpy_array().copy()

    async def _decode_single(self, chunk_bytes: Buffer, chunk_spec: ArraySpec) -> NDBuffer:
        return await self._decode(chunk_bytes, chunk_spec, "tidewell chunk")

    async def _decode_partial_single(
        self, byte_getter: ByteGetter, selection: SelectorTuple, chunk_spec: ArraySpec
    ) -> NDBuffer | None:
        # Reading through the store path lets an error name the chunk's key.
        chunk_bytes = await byte_getter.get(prototype=chunk_spec.prototype)
        if chunk_bytes is None:
            return None
        chunk = await self._decode(chunk_bytes, chunk_spec, f"chunk {byte_getter}")
        return chunk[selection]

    async def _decode(self, chunk_bytes: Buffer, chunk_spec: ArraySpec, where: str) -> NDBuffer:
        dtype = chunk_spec.dtype.to_native_dtype()
        array = await asyncio.to_thread(decode_chunk, chunk_bytes.as_numpy_array(), dtype, chunk_spec.shape, where)
        return chunk_spec.prototype.nd_buffer.from_numpy_array(array)


def _covers(selection: SelectorTuple, shape: tuple[int, ...]) -> bool:
    """Whether ``selection`` is the whole of a chunk of ``shape``."""
    return (
        isinstance(selection, tuple)
        and len(selection) == len(shape)
        and all(isinstance(s, slice) and s.indices(n) == (0, n, 1) for s, n in zip(selection, shape, strict=True))
    )
