// The write side's first stage: from samples to the transform's float bands, done once per
// signal. Conditioning (non-finite samples replaced), normalisation into 0..1 with the mean
// removed, extension of short signals to the filter length, and the forward transform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "src/engines/wavelet/buffer/errors.hpp"
#include "src/engines/wavelet/buffer/buffer_format.hpp"
#include "src/engines/wavelet/buffer/normalisation.hpp"
#include "src/engines/wavelet/transform/wavelet.hpp"

namespace tidewell {

// Decomposition levels for n input samples (1 <= n <= kMaxSamples): 1 to kMaxWrittenLevels.
uint8_t pick_levels(size_t n, Method method);

struct Analysis {
  Normalisation normalisation;
  // The transform's packed layout: the approximation of level L, then the details of levels L
  // down to 1.
  wavelet::FloatBuffer packed;
  // Level 1 (finest) to L.
  std::vector<wavelet::BandLengths> lengths;

  std::span<const float> approx() const;
  // level 1 (finest) to L.
  std::span<const float> detail(size_t level) const;
};

// `samples` holds n >= 1 values; `levels` is pick_levels(n, method) or fewer. Fails with
// UnsupportedConfiguration for a signal whose range overflows float32, TransformFailed when the
// transform fails, OutOfMemory (carrying n) when the work buffers cannot be had.
BufferResult<Analysis> analyse(const float* samples, size_t n, Method method, uint8_t levels);

}  // namespace tidewell
