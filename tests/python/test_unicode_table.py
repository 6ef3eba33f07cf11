import shutil
import subprocess
import sys
from pathlib import Path

import pytest

SCRIPT = Path(__file__).resolve().parents[2] / "binding" / "gen_grapheme_extend.py"


@pytest.mark.skipif(shutil.which("perl") is None, reason="the Unicode database comes with perl")
def test_grapheme_extend_table_is_what_its_script_generates() -> None:
    result = subprocess.run(
        [sys.executable, str(SCRIPT), "--check"],
        check=False,
        capture_output=True,
        text=True,
    )
    assert result.returncode == 0, result.stderr
