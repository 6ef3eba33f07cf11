import sys
from pathlib import Path

import numpy as np
import pytest

# The synthetic signals shared with the benchmarks.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench"))


@pytest.fixture
def signal() -> np.ndarray:
    """A float32 test signal: two tones, a slow drift and some noise."""
    rng = np.random.default_rng(7)
    t = np.arange(4096, dtype=np.float64)
    wave = np.sin(t / 23.0) + 0.3 * np.sin(t / 3.1) + t / 4096.0 + 0.05 * rng.standard_normal(t.size)
    return wave.astype(np.float32)
