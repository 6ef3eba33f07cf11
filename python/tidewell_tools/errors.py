"""The errors tidewell_tools raises for data and settings, one class per kind a caller branches on.

Every class derives from ``ValueError``, so code written against ``except ValueError`` keeps
working; the message still names the chunk and the reason.
"""

from __future__ import annotations


class TidewellError(ValueError):
    """Base of every error about the data or the settings."""


class DamagedError(TidewellError):
    """The bytes are not a sound container: a checksum fails, a field is out of range, or they
    are not tidewell bytes at all."""


class TruncatedError(DamagedError):
    """The bytes end before the data they announce."""


class SettingError(TidewellError):
    """A setting or argument has a value that cannot be used."""


class OutOfReachError(TidewellError):
    """A quality target that a chunk cannot reach; the message says what it can reach."""


class OutOfMemoryError(TidewellError, MemoryError):
    """Memory for the work could not be had."""


__all__ = ["DamagedError", "OutOfMemoryError", "OutOfReachError", "SettingError", "TidewellError", "TruncatedError"]
