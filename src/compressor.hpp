// The write side of the codec: float32 samples -> 52-byte header + payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/errors.hpp"
#include "src/options.hpp"

namespace tidewell {

inline constexpr size_t kMaxSamples = 2147483647;

// What compress_core hands back for the header.
struct CoreResult {
  std::vector<uint8_t> payload;
  float min;
  float max;
  float mean;
  float quant_multiplier;
  uint8_t scale;
  uint8_t coder;  // 0, 1 or 2: the coder actually used
};

// `samples` may be null when n is 0. The options' method and scale must already be in range.
Result<std::vector<uint8_t>> compress(const float* samples, size_t n, const CompressionOptions& options);

// Conditioning, normalisation, transform, quantisation, dead zone and entropy coding of n >= 1
// samples into `levels` levels.
Result<CoreResult> compress_core(const float* samples, size_t n, const CompressionOptions& options,
                                 uint8_t levels);

}  // namespace tidewell
