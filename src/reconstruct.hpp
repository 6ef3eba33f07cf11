// The read side's last stage, the decoder's own: dequantise the band list, run the inverse
// transform, undo the normalisation. A writer may call it too, to see exactly what a reader will
// rebuild from a band list.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "src/band_sizes.hpp"
#include "src/errors.hpp"
#include "src/format.hpp"
#include "src/normalisation.hpp"

namespace tidewell {

// Divides by the multiplier as one multiplication by its reciprocal (one division per call).
void dequantise(std::span<const int16_t> coefficients, float multiplier, float* out);

// `flat` is the band list back to back in `sizes`' order and length; it is released once
// dequantised, before the inverse transform needs its own buffers. Returns exactly `samples`
// values; fails with TransformFailed when the inverse transform refuses the bands (band sizes no
// writer produces), OutOfMemory (carrying the coefficient count) when memory runs out.
Result<std::vector<float>> reconstruct(std::vector<int16_t> flat, const BandSizes& sizes, Method method,
                                       float multiplier, const Normalisation& normalisation, uint32_t samples);

}  // namespace tidewell
