// The read side's last stage, the decoder's own: dequantise the band list, run the inverse
// transform, undo the normalisation. A writer may call it too, to see exactly what a reader will
// rebuild from a band list.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "src/engines/wavelet/buffer/band_sizes.hpp"
#include "src/engines/wavelet/buffer/coefficients.hpp"
#include "src/engines/wavelet/buffer/errors.hpp"
#include "src/engines/wavelet/buffer/buffer_format.hpp"
#include "src/engines/wavelet/buffer/normalisation.hpp"
#include "src/engines/wavelet/transform/wavelet.hpp"

namespace tidewell {

// Divides by the multiplier as one multiplication by its reciprocal (one division per call).
void dequantise(std::span<const int16_t> coefficients, float multiplier, float* out);

// `flat` is the band list back to back in `sizes`' order and length; it is released once
// dequantised, before the inverse transform needs its own buffers. Returns exactly `samples`
// values; fails with TransformFailed when the inverse transform refuses the bands (band sizes no
// writer produces), OutOfMemory (carrying the coefficient count) when memory runs out.
BufferResult<wavelet::FloatBuffer> reconstruct(Coefficients flat, const BandSizes& sizes, Method method,
                                         float multiplier, const Normalisation& normalisation, uint32_t samples);

// What reconstruct works in, kept by a caller that rebuilds many band lists of one length, so
// that only the first call allocates.
struct ReconstructBuffers {
  wavelet::FloatBuffer values;
  wavelet::InverseBuffers inverse;
};

// The same, leaving `flat` as it is: the `samples` values are a view into `buffers`, valid until
// they are used again.
BufferResult<std::span<const float>> reconstruct(std::span<const int16_t> flat, const BandSizes& sizes, Method method,
                                           float multiplier, const Normalisation& normalisation, uint32_t samples,
                                           ReconstructBuffers& buffers);

}  // namespace tidewell
