from typing import final

import numpy as np
import numpy.typing as npt

__all__ = ["CompressionOptions", "compress_signal", "decompress_signal"]

@final
class CompressionOptions:
    def __new__(
        cls,
        method: str = "cdf97",
        scale: int = 11,
        cutoff: str = "low",
        coder: str | None = None,
        quant_multiplier: float | None = None,
    ) -> CompressionOptions: ...

def compress_signal(
    data: npt.NDArray[np.float32] | npt.NDArray[np.float64],
    options: CompressionOptions | None = None,
) -> bytes: ...
def decompress_signal(data: bytes) -> npt.NDArray[np.float32]: ...
