"""A property test driven by zarr's own hypothesis strategies: arrays of every element type the
codec holds, shapes and chunks that do not divide (and shards of them), the array's fill value as
zarr's strategies draw it, magnitudes from 1e-30 to 1e30, gaps and missing samples, in both Zarr
formats. Every chunk comes back within its target on the samples the array holds, the fill value
and the gaps exactly."""

from __future__ import annotations

from typing import Any

import hypothesis.extra.numpy as npst
import hypothesis.strategies as st
import numpy as np
import zarr
from client_chunks import check_chunks
from hypothesis import HealthCheck, event, given, settings
from tidewell_tools.arrays import DTYPES
from tidewell_tools.numcodecs_codec import Tidewell
from tidewell_tools.zarr_codec import TidewellCodec
from zarr.storage import MemoryStore
from zarr.testing.strategies import chunk_shapes, numpy_arrays, shard_shapes, zarr_formats

# Hypothesis draws arbitrary arrays element by element: small ones. Signals are made whole.
ARBITRARY_SHAPES = npst.array_shapes(min_dims=1, max_dims=3, min_side=1, max_side=9)
SIGNAL_SHAPES = npst.array_shapes(min_dims=1, max_dims=3, min_side=1, max_side=4).flatmap(
    lambda rows: st.integers(3, 400).map(lambda n: (*rows[:-1], n))
)


@st.composite
def signals(draw: st.DrawFn, dtype: np.dtype[Any]) -> np.ndarray[Any, Any]:
    """zarr's arbitrary arrays of ``dtype``, or slow waves with noise of a magnitude from 1e-30 to
    1e30 (floats) or spanning part of the type's range (integers), with NaN and infinite gaps."""
    if draw(st.integers(0, 2)) == 0:
        return draw(numpy_arrays(shapes=ARBITRARY_SHAPES, dtype=dtype))
    shape = draw(SIGNAL_SHAPES)
    event("signal")
    t = np.arange(int(np.prod(shape))).reshape(shape)
    wave = np.sin(t / draw(st.floats(2, 200))) + 0.1 * np.random.default_rng(draw(st.integers(0, 9))).standard_normal(
        shape
    )
    if dtype.kind == "f":
        x = (wave * 10.0 ** draw(st.integers(-30, 30)) + draw(st.sampled_from([0.0, 1.0, -1e3]))).astype(dtype)
        if x.size > 4 and draw(st.booleans()):
            x.flat[draw(st.integers(0, x.size - 3))] = draw(st.sampled_from([np.nan, np.inf, -np.inf]))
        return x
    info = np.iinfo(dtype)
    span = (float(info.max) - float(info.min)) * draw(st.floats(0.001, 0.45))
    return np.clip(np.round((info.min / 2 + info.max / 2) + wave * span / 2), info.min, info.max).astype(dtype)


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
@given(data=st.data())
def test_every_chunk_within_its_target(data: st.DataObject) -> None:
    dtype = np.dtype(data.draw(st.sampled_from(list(DTYPES)), label="dtype"))
    x = data.draw(signals(dtype), label="array")
    # zarr's chunk shapes favour many small chunks that divide the shape; three times in four the
    # time axis takes a length that leaves a short edge chunk instead.
    n = x.shape[-1]
    edge = st.integers(1, n).filter(lambda c: n % c != 0) if n >= 3 else st.just(n)
    own = st.tuples(*(st.integers(1, m) for m in x.shape[:-1]), edge)
    zarrs = data.draw(st.integers(0, 3), label="zarr's chunk shapes") == 0
    chunks = data.draw(chunk_shapes(shape=x.shape) if zarrs else own, label="chunks")
    event("edge chunks padded" if any(n % c for n, c in zip(x.shape, chunks, strict=True)) else "chunks divide")
    zarr_format = data.draw(zarr_formats, label="zarr format")
    fill = data.draw(npst.from_dtype(dtype), label="fill value")
    if x.size > 3 and data.draw(st.booleans(), label="missing samples"):
        x.flat[: x.size // 3] = fill  # samples marked missing with the fill value
    shards = None
    if zarr_format == 3 and data.draw(st.booleans(), label="sharded"):
        shards = data.draw(shard_shapes(shape=x.shape, chunk_shape=chunks), label="shards")
    finite = x[np.isfinite(x)].astype(np.float64) if dtype.kind == "f" else x.astype(np.float64)
    with np.errstate(over="ignore"):
        spread = min(float(np.ptp(finite)) if finite.size else 0.0, float(np.finfo(np.float64).max))
    # An error bound from the array's own spread, which the wavelet engine reaches on every chunk.
    bound = spread * 2e-3 if spread > 0 else 1.0
    target = {"max_error": max(bound, 1.0) if dtype.kind in "iu" else bound}
    if zarr_format == 3:
        codecs: dict[str, Any] = {"serializer": TidewellCodec(**target), "compressors": None}
    else:
        codecs = {"compressors": Tidewell(fill_value=fill, **target), "filters": None}
    store = MemoryStore()
    array = zarr.create_array(
        store,
        shape=x.shape,
        chunks=chunks,
        shards=shards,
        dtype=dtype,
        fill_value=fill,
        zarr_format=zarr_format,
        **codecs,
    )
    array[...] = x
    check_chunks(x, zarr.open_array(store)[...], chunks, target, fill)
