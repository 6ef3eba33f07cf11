"""Recorded signals from Debian packages, so that the figures come from real data without any
download: `scripts/install-deps --bench` installs the packages.

- instruments: the 16-bit instrument recordings of a General MIDI sound font (fluid-soundfont-gm),
  read straight from its sample chunk, each recording at its own rate;
- speech: the 8 kHz, 16-bit spoken prompts of a telephony system (asterisk-core-sounds-en-wav);
- ecg: 5 minutes of a two-lead Holter ECG at 360 Hz, 11-bit ADC counts, as SciPy shipped it
  (python3-scipy carries it as scipy/misc/ecg.dat); in millivolts it is (counts - 1024) / 200.

Each loader returns None when its package is missing, so a benchmark can skip the signal.
"""

from __future__ import annotations

import struct
import wave
from collections.abc import Iterable, Iterator
from dataclasses import dataclass
from pathlib import Path

import numpy as np

SOUND_FONT = Path("/usr/share/sounds/sf2/FluidR3_GM.sf2")
PROMPTS = Path("/usr/share/asterisk/sounds/en_US_f_Allison")
ECG = Path("/usr/lib/python3/dist-packages/scipy/misc/ecg.dat")


@dataclass(frozen=True)
class Recording:
    name: str
    rate: float
    samples: np.ndarray  # int16 or uint16, as recorded


def _chunks(data: bytes, start: int, end: int) -> dict[bytes, tuple[int, int]]:
    """The RIFF sub-chunks between start and end, by id (for LIST chunks, by list type)."""
    found: dict[bytes, tuple[int, int]] = {}
    pos = start
    while pos + 8 <= end:
        kind, size = data[pos : pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = pos + 8
        if kind == b"LIST":
            found[data[body : body + 4]] = (body + 4, body + size)
        else:
            found[kind] = (body, body + size)
        pos = body + size + (size & 1)
    return found


def instrument_recordings(limit: int | None = None) -> list[Recording] | None:
    """The sound font's recordings in the order it stores them (mono; stereo pairs as two)."""
    if not SOUND_FONT.exists():
        return None
    data = SOUND_FONT.read_bytes()
    top = _chunks(data, 12, len(data))
    smpl_start, smpl_end = _chunks(data, *top[b"sdta"])[b"smpl"]
    pcm = np.frombuffer(data, dtype="<i2", count=(smpl_end - smpl_start) // 2, offset=smpl_start)
    shdr_start, shdr_end = _chunks(data, *top[b"pdta"])[b"shdr"]
    recordings: list[Recording] = []
    # 46-byte headers; the last one is the terminal record.
    for pos in range(shdr_start, shdr_end - 46, 46):
        name = data[pos : pos + 20].split(b"\0")[0].decode("latin-1")
        start, end, _, _, rate = struct.unpack_from("<5I", data, pos + 20)
        if end > start and end <= len(pcm):
            recordings.append(Recording(name, float(rate), pcm[start:end].copy()))
        if limit is not None and len(recordings) >= limit:
            break
    return recordings


def instruments(n: int) -> np.ndarray | None:
    """Up to n samples of instrument recordings, back to back, int16."""
    recordings = instrument_recordings()
    if recordings is None:
        return None
    return _joined((r.samples for r in recordings), n)


def speech(n: int) -> np.ndarray | None:
    """Up to n samples of the spoken prompts, back to back, int16 at 8 kHz."""
    if not PROMPTS.is_dir():
        return None

    def prompts() -> Iterator[np.ndarray]:
        for path in sorted(PROMPTS.glob("*.wav")):
            with wave.open(str(path)) as f:
                if f.getsampwidth() == 2 and f.getnchannels() == 1:
                    yield np.frombuffer(f.readframes(f.getnframes()), dtype="<i2")

    return _joined(prompts(), n)


def ecg_counts() -> np.ndarray | None:
    """The ECG as its 11-bit ADC counts, uint16, 108,000 samples at 360 Hz."""
    if not ECG.exists():
        return None
    with np.load(ECG) as stored:
        return np.asarray(stored["ecg"])


def ecg_millivolts() -> np.ndarray | None:
    """The ECG in millivolts, float64, exactly as SciPy computed it from the counts."""
    counts = ecg_counts()
    return None if counts is None else (counts.astype(int) - 1024) / 200.0


def _joined(parts: Iterable[np.ndarray], n: int) -> np.ndarray:
    taken: list[np.ndarray] = []
    have = 0
    for part in parts:
        taken.append(part[: n - have])
        have += len(taken[-1])
        if have >= n:
            break
    return np.concatenate(taken) if taken else np.zeros(0, dtype=np.int16)
