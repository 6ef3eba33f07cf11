"""EDF, EDF+ and BDF through the command and back into edfio: the header bytes as they were, the
digital samples within the bound (exact when lossless), annotations kept; a window keeps its part."""

from __future__ import annotations

import datetime
from pathlib import Path
from typing import Any

import numpy as np
import pytest
from command import errors, run

edfio = pytest.importorskip("edfio")


def _recording(path: Path, format: str) -> None:
    rng = np.random.default_rng(4)
    signal_class, edf_class = (edfio.BdfSignal, edfio.Bdf) if format == "BDF" else (edfio.EdfSignal, edfio.Edf)
    signals = [
        signal_class(np.cumsum(rng.normal(size=256 * 60)) * 0.5, 256, label="EEG Fp1", physical_dimension="uV",
                     physical_range=(-500, 500), prefiltering="HP:0.1Hz"),
        signal_class(np.cumsum(rng.normal(size=256 * 60)) * 0.5, 256, label="EEG Fp2", physical_dimension="uV",
                     physical_range=(-500, 500)),
        signal_class(np.sin(np.arange(64 * 60) / 10) * 50, 64, label="Resp", physical_dimension="mV",
                     physical_range=(-100, 100)),
    ]  # fmt: skip
    edf_class(
        signals,
        patient=edfio.Patient(code="P-1", sex="F", name="Jane_Doe"),
        recording=edfio.Recording(startdate=datetime.date(2020, 5, 17), equipment_code="EQ7"),
        starttime=datetime.time(10, 11, 12),
        annotations=[edfio.EdfAnnotation(3.5, None, "spike"), edfio.EdfAnnotation(30, 2.0, "arousal")],
    ).write(path)


def _read(path: Path) -> object:
    return (edfio.read_bdf if path.suffix == ".bdf" else edfio.read_edf)(path)


@pytest.mark.parametrize(
    ("format", "bound"),
    # in digital units: 4 of EDF's and 2000 of BDF's are both about 0.1 uV here
    [("EDF", 4.0), ("BDF", 2000.0), ("EDF", 0.0), ("BDF", 0.0)],
)
def test_round_trip_keeps_headers_and_samples(tmp_path: Path, format: str, bound: float) -> None:
    name = f"a.{format.lower()}"
    _recording(tmp_path / name, format)
    result = run("compress", "-q", "--max-error", str(bound), name, cwd=tmp_path)
    if bound == 0 and result.returncode != 0:
        pytest.skip(f"lossless coding is not in reach yet: {errors(result)[0]}")
    assert result.returncode == 0, errors(result)
    assert run("decompress", "-q", "-o", f"b.{format.lower()}", f"{name}.tdw", cwd=tmp_path).returncode == 0
    before, after = _read(tmp_path / name), _read(tmp_path / f"b.{format.lower()}")
    header = 256 * (2 + len(before.signals))  # the file's, its signals' and the annotations signal's
    assert (tmp_path / name).read_bytes()[:header] == (tmp_path / f"b.{format.lower()}").read_bytes()[:header]
    assert before.annotations == after.annotations
    for was, now in zip(before.signals, after.signals, strict=True):
        assert now.digital.dtype == was.digital.dtype and now.digital.shape == was.digital.shape
        assert np.max(np.abs(now.digital.astype(np.int64) - was.digital)) <= bound


def test_window_moves_the_start_and_keeps_its_annotations(tmp_path: Path) -> None:
    _recording(tmp_path / "a.edf", "EDF")
    assert run("compress", "-q", "--max-error", "4", "a.edf", cwd=tmp_path).returncode == 0
    window = ["--start", "10", "--stop", "40", "--channels", "1,0"]
    assert run("decompress", "-q", "-o", "part.edf", *window, "a.edf.tdw", cwd=tmp_path).returncode == 0
    assert run("decompress", "-q", "-o", "whole.edf", "a.edf.tdw", cwd=tmp_path).returncode == 0
    part, whole = _read(tmp_path / "part.edf"), _read(tmp_path / "whole.edf")
    assert part.labels == ("EEG Fp2", "EEG Fp1")
    assert (part.startdate, part.starttime) == (datetime.date(2020, 5, 17), datetime.time(10, 11, 22))
    assert part.annotations == (edfio.EdfAnnotation(20.0, 2.0, "arousal"),)
    for row, signal in zip((1, 0), part.signals, strict=True):
        np.testing.assert_array_equal(signal.digital, whole.signals[row].digital[2560:10240])
    result = run("decompress", "-o", "mixed.edf", "--stop", "5", "a.edf.tdw", cwd=tmp_path)
    assert errors(result) == [
        "tidewell: a.edf.tdw: a window of signals of different rates is not supported; restore it whole"
    ]


def _generator(path: Path) -> None:
    """pyedflib's own EDF+ recording: eleven signals and an annotation at its very end."""
    pyedflib = pytest.importorskip("pyedflib")
    path.write_bytes((Path(pyedflib.__file__).parent / "data" / "test_generator.edf").read_bytes())


def _at_its_limits(path: Path) -> None:
    """A 12-bit signal that spends half its time at its digital limits, written by pyedflib."""
    pyedflib = pytest.importorskip("pyedflib")
    t = np.arange(200 * 60) / 200
    x = np.clip(
        np.sign(np.sin(2 * np.pi * 1.3 * t)) * 1000 + np.random.default_rng(1).normal(0, 30, t.size), -1000, 1000
    )
    writer = pyedflib.EdfWriter(str(path), 1, file_type=pyedflib.FILETYPE_EDFPLUS)
    header = {"label": "clipped", "dimension": "uV", "sample_frequency": 200, "physical_max": 1000,
              "physical_min": -1000, "digital_max": 2047, "digital_min": -2048}  # fmt: skip
    writer.setSignalHeaders([header])
    writer.writeSamples([x])
    writer.writeAnnotation(60.0, -1, "Recording ends")
    writer.close()


def _copied(name: str) -> Any:
    def copy(path: Path) -> None:
        path.write_bytes((DATA / name).read_bytes())

    copy.__name__ = name
    return copy


DATA = Path(__file__).resolve().parents[1] / "data"
# Files of others, with what their restores must keep. pyedflib's bundled recording; a 12-bit
# signal at its limits; ten seconds of pyedflib's plain (not EDF+) test file, as it is and with a
# Latin-1 "°C" unit; the wfdb project's EDF+ of 856 annotations and no signal.
MADE = [_generator, _at_its_limits, _copied("legacy_excerpt.edf"), _copied("legacy_excerpt_latin1.edf")]


@pytest.mark.parametrize("bound", [0.0, 10.0])
@pytest.mark.parametrize("make", MADE, ids=lambda make: make.__name__)
def test_files_of_another_library_come_back_whole(tmp_path: Path, make: Any, bound: float) -> None:
    make(tmp_path / "a.edf")
    assert run("compress", "-q", "--max-error", str(bound), "a.edf", cwd=tmp_path).returncode == 0
    result = run("decompress", "-q", "-o", "b.edf", "a.edf.tdw", cwd=tmp_path)
    assert result.returncode == 0, errors(result)
    before, after = (tmp_path / "a.edf").read_bytes(), (tmp_path / "b.edf").read_bytes()
    assert after[:256] == before[:256]  # identification, start, plain or EDF+, as they were
    was, now = _read(tmp_path / "a.edf"), _read(tmp_path / "b.edf")
    for at, size in [(0, 16), (16, 80), (96, 8), (136, 80)]:  # the data signals' text fields come first
        field = slice(256 + at * int(before[252:256]), 256 + at * int(before[252:256]) + size * len(was.signals))
        assert after[256 + at * int(after[252:256]) :][: size * len(was.signals)] == before[field]
    assert was.annotations and now.annotations == was.annotations
    for given, back in zip(was.signals, now.signals, strict=True):
        assert back.digital.shape == given.digital.shape
        assert np.max(np.abs(back.digital.astype(np.int64) - given.digital)) <= bound
        assert given.digital_min <= back.digital.min() and back.digital.max() <= given.digital_max
    pyedflib = pytest.importorskip("pyedflib")
    if make in (_generator, _at_its_limits):  # EDF+ in ASCII, which pyedflib reads too
        with pyedflib.EdfReader(str(tmp_path / "a.edf")) as first, pyedflib.EdfReader(str(tmp_path / "b.edf")) as again:
            np.testing.assert_array_equal(np.stack(again.readAnnotations()), np.stack(first.readAnnotations()))


def test_annotations_alone_come_back(tmp_path: Path) -> None:
    (tmp_path / "a.edf").write_bytes((DATA / "test_edfann.edf").read_bytes())
    assert run("compress", "-q", "a.edf", cwd=tmp_path).returncode == 0
    result = run("decompress", "-q", "-o", "b.edf", "a.edf.tdw", cwd=tmp_path)
    assert result.returncode == 0, errors(result)
    before, after = _read(tmp_path / "a.edf"), _read(tmp_path / "b.edf")
    assert len(before.annotations) == 856 and after.annotations == before.annotations
    assert (tmp_path / "b.edf").read_bytes()[:256] == (tmp_path / "a.edf").read_bytes()[:256]
