from typing_extensions import Buffer

import numpy as np
import numpy.typing as npt

DEFAULT_CHUNK_SAMPLES: int
MAX_CHUNK_SAMPLES: int
MAX_METADATA_BYTES: int
MAX_RANK: int
FIXED_HEADER_SIZE: int
FRAME_PREFIX_SIZE: int

# (method, scale, cutoff, coder, multiplier, target kind, target value, chunk samples)
SettingsTuple = tuple[int, int, int, int, float | None, int, float, int]
# (dtype, shape, chunk samples, cutoff, target kind, target value, metadata)
LayoutTuple = tuple[int, list[int], int, int, int, float, bytes]
# (row, block, samples, method, scale, coder, multiplier, frame bytes, gap runs, gap samples)
ChunkTuple = tuple[int, int, int, int, int, int, float, int, int, int]

def options_fields(options: object) -> tuple[int, int, int, int, float | None]: ...
def write_header(dtype: int, shape: list[int], settings: SettingsTuple, metadata: bytes) -> bytes: ...
def encode_block(
    array: npt.NDArray[np.float32] | npt.NDArray[np.float64], block: int, length: int, settings: SettingsTuple
) -> bytes: ...
def decode(data: Buffer) -> tuple[LayoutTuple, npt.NDArray[np.floating]]: ...
def describe(data: Buffer, verify: bool) -> tuple[LayoutTuple, int, list[ChunkTuple]]: ...
def header_size(fixed: Buffer) -> int: ...
def read_header(data: Buffer) -> LayoutTuple: ...
def frame_size(prefix: Buffer, index: int, rows: int) -> int: ...
def decode_frame(frame: Buffer, index: int, rows: int, samples: int, dtype: int) -> npt.NDArray[np.floating]: ...
