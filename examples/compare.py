"""Compare two sound files: their format and the largest difference between their samples.

Run after `pip install '.[audio]'`:  python examples/compare.py ORIGINAL RESTORED
"""

import sys

import numpy as np
import soundfile as sf

BLOCK = 1 << 18


def main() -> None:
    original, restored = sys.argv[1:3]
    for name in (original, restored):
        info = sf.info(name)
        print(f"{name}: {info.samplerate} Hz, {info.channels} channels, {info.subtype}, {info.frames} frames")
    worst = 0.0
    with sf.SoundFile(original) as a, sf.SoundFile(restored) as b:
        while len(x := a.read(BLOCK, dtype="float64")):
            worst = max(worst, float(np.max(np.abs(b.read(len(x), dtype="float64") - x))))
    print(f"largest difference: {worst:.6f} of full scale ({20 * np.log10(worst):.1f} dBFS)" if worst else "identical")


if __name__ == "__main__":
    main()
