"""The errors tidewell_tools raises for data and settings, one class per kind a caller branches on.

Every class derives from ``ValueError``, so code written against ``except ValueError`` keeps
working; the message still names the chunk and the reason. The classes are made by the C++
extension from its table of failure kinds, which every layer below (the codec, the container, the
HDF5 plugin) reports in:

- :class:`DamagedError`: the bytes are not a sound container (a checksum, a field, foreign bytes);
- :class:`TruncatedError` (a :class:`DamagedError`): the bytes end before the data they announce;
- :class:`SettingError`: a setting or argument that cannot be used;
- :class:`OutOfReachError`: a quality target that a chunk cannot reach;
- :class:`OutOfMemoryError` (also a ``MemoryError``): memory for the work could not be had.

A broken invariant of the package itself is a ``RuntimeError``, not one of these.
"""

from __future__ import annotations

from ._core import DamagedError, OutOfMemoryError, OutOfReachError, SettingError, TidewellError, TruncatedError

__all__ = ["DamagedError", "OutOfMemoryError", "OutOfReachError", "SettingError", "TidewellError", "TruncatedError"]
