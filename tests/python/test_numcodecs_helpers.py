"""The numcodecs codec under numcodecs' own test helpers: its configuration through JSON, its repr
as a statement that builds it, and chunks encoded by each container version (stored with their
arrays and configurations under fixtures/numcodecs/) decoding within their bounds."""

from __future__ import annotations

from pathlib import Path

import pytest
from numcodecs.tests import common
from tidewell_tools.numcodecs_codec import Tidewell

FIXTURES = Path(__file__).with_name("fixtures") / "numcodecs"

# The codecs of each stored generation, and the decimals to which each decodes its arrays.
GENERATIONS = {
    "container-v1": (
        [Tidewell(), Tidewell(max_error=0.01), Tidewell(snr_db=40.0, method="db4", coder="arans")],
        [2, 2, 1],
    ),
    "container-v2": (
        # Its arrays mark missing samples with -9999.
        [
            Tidewell(fill_value=-9999),
            Tidewell(max_error=0.01, fill_value=-9999),
            Tidewell(snr_db=40.0, engine="wavelet", fill_value=-9999),
        ],
        [2, 2, 1],
    ),
}
CODECS = [codec for codecs, _ in GENERATIONS.values() for codec in codecs]


@pytest.mark.parametrize("codec", CODECS, ids=repr)
def test_check_config(codec: Tidewell) -> None:
    common.check_config(codec)


@pytest.mark.parametrize(
    "statement",
    [
        "Tidewell(method='cdf97', scale=11, cutoff='low', coder='auto', engine='auto')",
        "Tidewell(method='db4', scale=9, cutoff='high', coder='arans', quant_multiplier=300.0, engine='wavelet', "
        "rms_error=0.1, fill_value=-9999)",
    ],
)
def test_check_repr(monkeypatch: pytest.MonkeyPatch, statement: str) -> None:
    monkeypatch.setattr(common, "Tidewell", Tidewell, raising=False)  # the helper evaluates in its own module
    common.check_repr(statement)


@pytest.mark.parametrize("generation", list(GENERATIONS))
def test_check_backwards_compatibility(monkeypatch: pytest.MonkeyPatch, generation: str) -> None:
    stored = FIXTURES / "fixture" / "tidewell" / generation
    files = sorted(stored.rglob("*"))
    assert len(files) > 10  # the helper writes what is missing: here everything must already be there
    monkeypatch.chdir(FIXTURES)
    codecs, precision = GENERATIONS[generation]
    common.check_backwards_compatibility("tidewell", [], codecs, precision=precision, prefix=generation)
    assert sorted(stored.rglob("*")) == files
