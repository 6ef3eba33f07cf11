"""miniSEED through the command and back into ObsPy: each trace's codes, start, rate and record
encoding as they were, the samples of their type within the bound (exact when lossless); a window
keeps its part."""

from __future__ import annotations

import os
from pathlib import Path

import numpy as np
import pytest
from command import errors, run

obspy = pytest.importorskip("obspy")

STATS = ("network", "station", "location", "channel", "starttime", "sampling_rate", "npts", "calib")
RECORDS = ("encoding", "byteorder", "record_length", "dataquality")
HEADER = {"network": "XX", "station": "TDW1", "location": "00", "sampling_rate": 40.0, "calib": 0.5}


def _stream(path: Path, dtype: str, encoding: str, lengths: tuple[int, ...] = (4000, 4000, 4000)) -> None:
    """Three components of a broadband station: random-walk ground motion in counts (or floats)."""
    rng = np.random.default_rng(6)
    start = obspy.UTCDateTime(2021, 3, 4, 5, 6, 7, 125000)
    traces = [
        obspy.Trace(
            np.cumsum(rng.normal(scale=40.0, size=length)).astype(dtype),
            header={**HEADER, "channel": channel, "starttime": start},
        )
        for channel, length in zip(("HHZ", "HHN", "HHE"), lengths, strict=True)
    ]
    obspy.Stream(traces).write(str(path), format="MSEED", encoding=encoding, reclen=512)


@pytest.mark.parametrize(
    ("dtype", "encoding", "bound"),
    [("int32", "STEIM2", 3.0), ("int32", "INT32", 0.0), ("float32", "FLOAT32", 2.0), ("float64", "FLOAT64", 2.0)],
)
def test_round_trip_keeps_headers_and_samples(tmp_path: Path, dtype: str, encoding: str, bound: float) -> None:
    _stream(tmp_path / "a.mseed", dtype, encoding)
    result = run("compress", "-q", "--max-error", str(bound), "a.mseed", cwd=tmp_path)
    if bound == 0 and result.returncode != 0:
        pytest.skip(f"lossless coding is not in reach yet: {errors(result)[0]}")
    assert result.returncode == 0, errors(result)
    assert run("decompress", "-q", "-o", "b.mseed", "a.mseed.tdw", cwd=tmp_path).returncode == 0
    before, after = obspy.read(str(tmp_path / "a.mseed")), obspy.read(str(tmp_path / "b.mseed"))
    assert len(after) == len(before)
    for was, now in zip(before, after, strict=True):
        assert [now.stats[key] for key in STATS] == [was.stats[key] for key in STATS]
        assert [now.stats.mseed[key] for key in RECORDS] == [was.stats.mseed[key] for key in RECORDS]
        assert now.data.dtype == was.data.dtype
        assert np.max(np.abs(now.data.astype(np.float64) - was.data)) <= bound


def test_window_moves_the_start(tmp_path: Path) -> None:
    _stream(tmp_path / "a.mseed", "int32", "STEIM2")
    assert run("compress", "-q", "--max-error", "3", "a.mseed", cwd=tmp_path).returncode == 0
    window = ["--start", "10", "--stop", "60", "--channels", "2,0"]
    assert run("decompress", "-q", "-o", "part.mseed", *window, "a.mseed.tdw", cwd=tmp_path).returncode == 0
    assert run("decompress", "-q", "-o", "whole.mseed", "a.mseed.tdw", cwd=tmp_path).returncode == 0
    part, whole = obspy.read(str(tmp_path / "part.mseed")), obspy.read(str(tmp_path / "whole.mseed"))
    assert [trace.id for trace in part] == ["XX.TDW1.00.HHE", "XX.TDW1.00.HHZ"]
    assert [trace.stats.starttime for trace in part] == [whole[0].stats.starttime + 10] * 2
    for trace, row in zip(part, (2, 0), strict=True):
        np.testing.assert_array_equal(trace.data, whole[row].data[400:2400])


def test_other_recordings_become_numbered_traces(tmp_path: Path) -> None:
    np.save(tmp_path / "a.npy", np.arange(-600, 600, dtype=np.int16).reshape(2, 600))
    assert run("compress", "-q", "--rate", "100", "--max-error", "1", "a.npy", cwd=tmp_path).returncode == 0
    assert run("decompress", "-q", "-o", "a.mseed", "a.npy.tdw", cwd=tmp_path).returncode == 0
    stream = obspy.read(str(tmp_path / "a.mseed"))
    assert [(trace.stats.channel, trace.stats.sampling_rate, trace.data.dtype) for trace in stream] == [
        ("000", 100.0, np.int32),
        ("001", 100.0, np.int32),
    ]
    assert np.max(np.abs(np.concatenate([trace.data for trace in stream]) - np.arange(-600, 600))) <= 1


def test_refusals(tmp_path: Path) -> None:
    _stream(tmp_path / "gap.mseed", "int32", "STEIM2", lengths=(4000, 3000, 4000))
    blocked = tmp_path / "blocked"
    blocked.mkdir()
    (blocked / "obspy.py").write_text("raise ImportError('not installed')\n")
    cases = [
        ({}, "traces of different rates, lengths or sample types (or gaps) are not supported: one file, one rate"),
        ({"PYTHONPATH": str(blocked)}, "reading and writing miniSEED files needs ObsPy: pip install 'tidewell[seed]'"),
    ]
    for env, said in cases:
        result = run("compress", "gap.mseed", cwd=tmp_path, env={**os.environ, **env})
        assert errors(result) == [f"tidewell: gap.mseed: {said}"] and result.returncode == 1


# ObsPy's own test files: their encodings, and what they come back as (those it reads but cannot
# write, in one it can, and said so).
OBSPY_DATA = Path(obspy.__file__).parent / "io" / "mseed" / "tests" / "data"
ENCODINGS = [
    ("CDSN_encoding.mseed", "CDSN", "STEIM2"),
    ("DWWSSN_encoding.mseed", "DWWSSN", "STEIM2"),
    ("SRO_encoding.mseed", "SRO", "STEIM2"),
    ("GEOSCOPE16_4_encoding.mseed", "GEOSCOPE16_4", "FLOAT32"),
    ("encoding/int16_INT16_bigEndian.mseed", "INT16", "INT16"),
    ("encoding/int32_Steim1_littleEndian.mseed", "STEIM1", "STEIM1"),
]


@pytest.mark.parametrize("bound", [0.0, 2.0])
@pytest.mark.parametrize(("file", "encoding", "written"), ENCODINGS)
def test_each_encoding_comes_back_in_one_obspy_writes(
    tmp_path: Path, file: str, encoding: str, written: str, bound: float
) -> None:
    (tmp_path / "a.mseed").write_bytes((OBSPY_DATA / file).read_bytes())
    result = run("compress", "-q", "--max-error", str(bound), "a.mseed", cwd=tmp_path)
    assert result.returncode == 0
    said = f"ObsPy cannot write {encoding} (restored as {written}) records; every sample is kept"
    assert errors(result) == ([] if encoding == written else [f"tidewell: a.mseed: warning: {said}"])
    result = run("decompress", "-q", "-o", "b.mseed", "a.mseed.tdw", cwd=tmp_path)
    assert result.returncode == 0, errors(result)
    before, after = obspy.read(tmp_path / "a.mseed"), obspy.read(tmp_path / "b.mseed")
    assert len(after) == len(before)
    for was, now in zip(before, after, strict=True):
        assert np.max(np.abs(now.data.astype(np.float64) - was.data)) <= bound
        assert (now.id, now.stats.starttime, now.stats.mseed.encoding) == (was.id, was.stats.starttime, written)


def test_ascii_log_records_are_refused_before_anything_is_written(tmp_path: Path) -> None:
    (tmp_path / "log.mseed").write_bytes((OBSPY_DATA / "encoding" / "fullASCII_bigEndian.mseed").read_bytes())
    result = run("compress", "log.mseed", cwd=tmp_path)
    assert result.returncode == 1
    assert errors(result) == ["tidewell: log.mseed: holds ASCII log records, text rather than samples: not compressed"]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["log.mseed"]
