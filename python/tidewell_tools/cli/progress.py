"""A one-line progress bar on stderr, drawn only on a terminal and only once the work has taken
more than a second, so quick runs, pipes and logs stay silent."""

from __future__ import annotations

import shutil
import sys
import time
from types import TracebackType

_DELAY = 1.0
_INTERVAL = 0.1


class Progress:
    def __init__(self, label: str, total: int, *, enabled: bool = True) -> None:
        self._label = label
        self._total = total
        self._enabled = enabled and total > 0 and sys.stderr.isatty()
        self._done = 0
        self._started = time.monotonic()
        self._drawn_at = 0.0
        self._width = 0

    def advance(self, amount: int) -> None:
        self._done += amount
        now = time.monotonic()
        if not self._enabled or now - self._started < _DELAY or now - self._drawn_at < _INTERVAL:
            return
        self._drawn_at = now
        fraction = min(self._done / self._total, 1.0)
        elapsed = now - self._started
        left = elapsed * (1.0 - fraction) / fraction if fraction else 0.0
        columns = shutil.get_terminal_size().columns
        tail = f" {100 * fraction:3.0f}% {_clock(elapsed)} elapsed, {_clock(left)} left"
        label = self._label if len(self._label) <= columns // 3 else "..." + self._label[-(columns // 3 - 3) :]
        room = max(columns - len(label) - len(tail) - 4, 0)
        filled = round(room * fraction)
        line = f"{label} [{'=' * filled}{' ' * (room - filled)}]{tail}"[: columns - 1]
        sys.stderr.write("\r" + line)
        sys.stderr.flush()
        self._width = len(line)

    def close(self) -> None:
        if self._width:
            sys.stderr.write("\r" + " " * self._width + "\r")
            sys.stderr.flush()
            self._width = 0

    def __enter__(self) -> Progress:
        return self

    def __exit__(
        self, kind: type[BaseException] | None, error: BaseException | None, traceback: TracebackType | None
    ) -> None:
        self.close()


def _clock(seconds: float) -> str:
    whole = int(seconds)
    return f"{whole // 60}:{whole % 60:02d}"
