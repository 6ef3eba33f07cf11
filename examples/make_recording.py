"""Write a real-looking multi-channel recording: a plucked melody over a bass line, heard by several
microphones at different distances, each with its own hiss, written a few seconds at a time so
that recordings of hours need little memory.

Run after `pip install '.[audio]'`:
    python examples/make_recording.py OUT.wav [--seconds 20] [--channels 4] [--rate 48000] [--subtype PCM_24]
"""

import argparse

import numpy as np
import soundfile as sf

PENTATONIC = (0, 2, 4, 7, 9, 12, 14, 16, 19, 21)  # semitones above the melody's root
BLOCK_SECONDS = 10.0


def plucked(frequency: float, seconds: float, rate: int, decay: float) -> np.ndarray:
    """One note: a few harmonics, each dying away faster than the one below it."""
    t = np.arange(int(seconds * rate)) / rate
    note = sum(np.sin(2 * np.pi * frequency * k * t + k) * np.exp(-t * k / decay) / k**1.3 for k in range(1, 7))
    attack = np.minimum(t / 0.004, 1.0)  # 4 ms, so the onset does not click
    return attack * note


class Score:
    """The notes of the whole piece, chosen once, as (onset in samples, template, gain)."""

    def __init__(self, seconds: float, rate: int, seed: int) -> None:
        rng = np.random.default_rng(seed)
        self.templates = [plucked(220.0 * 2 ** (s / 12), 1.6, rate, 0.45) for s in PENTATONIC]
        self.templates += [plucked(55.0 * 2 ** (s / 12), 3.2, rate, 1.2) for s in (0, 5, 7)]
        beat = 60.0 / 96.0
        melody = [
            (int(i * beat / 2 * rate + rng.normal(0, 0.004) * rate), int(rng.integers(0, 10)), rng.uniform(0.08, 0.2))
            for i in range(int(seconds / (beat / 2)))
            if rng.random() < 0.7
        ]
        bass = [(int(i * 2 * beat * rate), 10 + i % 3, 0.25) for i in range(int(seconds / (2 * beat)))]
        self.notes = sorted((max(onset, 0), template, gain) for onset, template, gain in melody + bass)

    def mix(self, start: int, stop: int) -> np.ndarray:
        """The dry sound between two sample positions."""
        out = np.zeros(stop - start)
        for onset, template, gain in self.notes:
            sound = self.templates[template]
            if onset >= stop:
                break
            if onset + len(sound) <= start:
                continue
            low, high = max(onset, start), min(onset + len(sound), stop)
            out[low - start : high - start] += gain * sound[low - onset : high - onset]
        return out


def write(path: str, seconds: float, channels: int, rate: int, subtype: str) -> None:
    rng = np.random.default_rng(6)
    score = Score(seconds, rate, seed=5)
    delays = [int(rate * 0.0015 * c) for c in range(channels)]  # 0.5 m further each
    gains = [0.9 / (1.0 + 0.25 * c) for c in range(channels)]
    total = int(seconds * rate)
    block = int(BLOCK_SECONDS * rate)
    with sf.SoundFile(path, "w", samplerate=rate, channels=channels, subtype=subtype) as out:
        for start in range(0, total, block):
            stop = min(start + block, total)
            dry = score.mix(start - max(delays), stop)
            frames = np.stack(
                [g * dry[max(delays) - d : max(delays) - d + stop - start] for g, d in zip(gains, delays, strict=True)],
                axis=1,
            )
            frames += rng.normal(0.0, 3e-4, frames.shape)  # each microphone's own hiss, about -70 dBFS
            out.write(np.clip(frames, -1.0, 1.0))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--channels", type=int, default=4)
    parser.add_argument("--rate", type=int, default=48000)
    parser.add_argument("--subtype", default="PCM_24")
    args = parser.parse_args()
    write(args.output, args.seconds, args.channels, args.rate, args.subtype)


if __name__ == "__main__":
    main()
