"""Every code block of README.md runs as written, in order, in one fresh folder, the way a newcomer
follows it after scripts/demo: shell blocks in bash with the demo's environment (.venv) on PATH and
the repository's examples/ at hand, Python blocks each in a fresh interpreter. A block that cannot
run here says why in a comment just before it: <!-- not run: REASON -->."""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
FENCE = re.compile(r"(?:<!-- not run: (?P<reason>[^>]*) -->\n)?```(?P<language>\w*)\n(?P<code>.*?)\n```", re.S)
RUN = {"sh": ["bash", "-euo", "pipefail"], "python": [sys.executable]}
NOT_RUN_AT_MOST = 3  # what cannot run here: the demo and test commands themselves


def blocks() -> list[tuple[str, str, str | None]]:
    text = (ROOT / "README.md").read_text()
    return [(m["language"], m["code"], m["reason"]) for m in FENCE.finditer(text)]


def test_every_block_runs_in_order(tmp_path: Path) -> None:
    # The folder a reader works in: the repository's examples, and the environment the quick
    # start made (here, the one the tests run in).
    (tmp_path / "examples").symlink_to(ROOT / "examples")
    (tmp_path / ".venv").symlink_to(sys.prefix)
    env = {**os.environ, "PATH": f"{Path(sys.executable).parent}:{os.environ['PATH']}", "MPLBACKEND": "Agg"}
    skipped = []
    ran = 0
    for number, (language, code, reason) in enumerate(blocks(), 1):
        if language == "text":  # what a command prints
            continue
        if reason is not None:
            assert reason.strip(), f"block {number} is not run and does not say why"
            skipped.append(number)
            continue
        assert language in RUN, f"block {number}: a {language or 'bare'} block; say sh, python or text"
        script = tmp_path / f".block{number}"  # a file, as Dask's worker processes import the main script
        script.write_text(code + "\n")
        command = [*RUN[language], str(script)]
        result = subprocess.run(command, cwd=tmp_path, env=env, capture_output=True, timeout=300, check=False)
        assert result.returncode == 0, f"block {number} ({language}) failed:\n{code}\n{result.stderr.decode()}"
        ran += 1
    assert ran >= 10 and len(skipped) <= NOT_RUN_AT_MOST, (ran, skipped)


@pytest.mark.parametrize("link", re.findall(r"\]\(((?:docs|examples)/[^)#]+)", (ROOT / "README.md").read_text()))
def test_links_lead_somewhere(link: str) -> None:
    assert (ROOT / link).exists()


def test_the_layout_names_every_folder_and_only_folders_that_exist() -> None:
    text = (ROOT / "README.md").read_text()
    section = text[text.index("## Layout\n") :]
    section = section[: section.find("\n## ", 1) if "\n## " in section[1:] else len(section)]
    named = set(re.findall(r"`([\w./-]+/)`", section))
    assert {folder for folder in named if not (ROOT / folder).is_dir()} == set()
    folders = {f"{p.relative_to(ROOT)}/" for p in (ROOT / "src").glob("**/") if p.is_dir()}
    folders |= {f"{p.relative_to(ROOT)}/" for p in (ROOT / "python").glob("**/") if p.is_dir() and "__" not in p.name}
    folders |= {f"{p.name}/" for p in ROOT.iterdir() if p.is_dir() and not p.name.startswith((".", "build", "python"))}
    assert folders - named - {"src/", "python/"} == set()  # those two only hold the folders above
