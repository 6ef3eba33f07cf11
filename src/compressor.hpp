// The write side of the codec: float32 samples -> 52-byte header + payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/errors.hpp"
#include "src/options.hpp"
#include "wavelet/wavelet.hpp"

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

// The stages of compress_core, for encoders that try several multipliers on one transform and
// entropy-code only the one they keep.

// The conditioned, normalised and transformed signal, with the statistics the header stores.
struct Analysis {
  std::vector<wavelet::Level> levels;
  float min;
  float max;
  float mean;
};

// Conditioning, normalisation, padding and the forward transform of n >= 1 samples.
Result<Analysis> analyse(const float* samples, size_t n, uint8_t method, uint8_t levels);

// The band list (approximation of the deepest level, then details of levels 1..L), quantised
// with `multiplier`, small details zeroed by the dead zone of `scale` and `cutoff`.
std::vector<std::vector<int16_t>> quantise_bands(const std::vector<wavelet::Level>& levels, float multiplier,
                                                 uint8_t scale, uint8_t cutoff);

struct Coded {
  std::vector<uint8_t> payload;
  uint8_t coder;  // 0, 1 or 2: the coder actually used
};

// The payload of a band list with `coder` (auto and every code from 2 up mean cmodel).
Result<Coded> entropy_code(std::vector<std::vector<int16_t>> bands, uint8_t coder);

// The 52-byte header of n samples coded with `method` into `levels` levels, then the payload.
Result<std::vector<uint8_t>> assemble(const CoreResult& core, uint8_t method, uint8_t levels, size_t n);

}  // namespace tidewell
