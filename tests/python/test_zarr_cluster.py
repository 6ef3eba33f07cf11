"""A Dask cluster of two worker processes writes and reads back a large array through the Zarr
codec: each chunk is coded where it is computed, by the tidewell_tools that pip installed."""

from pathlib import Path

import dask.array as da
import numpy as np
import zarr
from dask.distributed import Client, LocalCluster, get_task_stream
from tidewell_tools.zarr_codec import TidewellCodec

CHANNELS, SAMPLES, CHUNK = 4, 12_800_000, 1_280_000  # 51.2 million samples in 10 chunks
MAX_ERROR = 0.01


def signal() -> da.Array:
    """Four channels of slow waves with a fast ripple, built lazily from dask's own operations so
    that the workers need nothing but the installed packages."""
    t = da.arange(SAMPLES, chunks=CHUNK, dtype=np.float32)[None, :]  # exact below 2^24
    periods = np.array([[300.0], [700.0], [1900.0], [45.0]], dtype=np.float32)
    gains = np.arange(1, CHANNELS + 1, dtype=np.float32)[:, None]
    waves: da.Array = da.sin(t / periods) * gains + np.float32(0.05) * da.sin(t / np.float32(3.0))
    return waves


def test_cluster_writes_and_reads_back_within_the_bound(tmp_path: Path) -> None:
    codec = TidewellCodec(max_error=MAX_ERROR)
    shape, chunks = (CHANNELS, SAMPLES), (CHANNELS, CHUNK)
    array = zarr.create_array(
        tmp_path / "a", shape=shape, chunks=chunks, dtype="float32", serializer=codec, compressors=None
    )
    # dask's cluster and client and from_zarr carry no annotations
    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)  # type: ignore[no-untyped-call]
    with cluster, Client(cluster):  # type: ignore[no-untyped-call]
        with get_task_stream() as tasks:
            da.store(signal(), array, lock=False)  # type: ignore[arg-type]  # any array-like target
        assert len({task["worker"] for task in tasks.data}) == 2  # both processes coded chunks
        back = da.from_zarr(zarr.open_array(tmp_path / "a", mode="r"))  # type: ignore[no-untyped-call]
        assert back.dtype == np.float32 and back.shape == shape and back.chunks == signal().chunks
        error = float(abs(back - signal()).max().compute())
    assert 0 < error <= MAX_ERROR
    assert len(list((tmp_path / "a" / "c" / "0").iterdir())) == SAMPLES // CHUNK
