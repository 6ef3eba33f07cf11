// The write side of the codec: float32 samples -> 52-byte header + payload. Its stages, in order:
// analyse (analysis.hpp), quantise_bands (quantiser.hpp), encode_payload (payload_encode.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/engines/wavelet/buffer/errors.hpp"
#include "src/engines/wavelet/buffer/normalisation.hpp"
#include "src/engines/wavelet/buffer/write/options.hpp"

namespace tidewell {

// What compress_core hands back for the header.
struct CoreResult {
  std::vector<uint8_t> payload;
  Normalisation normalisation;
  float multiplier;  // the quantisation multiplier actually used
  uint8_t scale;
  Coder coder;  // Deflate, Arans or CModel: the coder actually used
};

// `samples` may be null when n is 0. The options' method and scale must already be in range.
// Every buffer it returns decodes: what the reader would refuse is refused here, before any work.
BufferResult<std::vector<uint8_t>> compress(const float* samples, size_t n, const CompressionOptions& options);

// The stages, for n >= 1 samples into `levels` levels.
BufferResult<CoreResult> compress_core(const float* samples, size_t n, const CompressionOptions& options,
                                 uint8_t levels);

// The buffer: the header of n samples coded with `method` into `levels` levels, then the payload.
// For writers that run the stages themselves (several multipliers on one analysis).
BufferResult<std::vector<uint8_t>> assemble(const CoreResult& core, Method method, uint8_t levels, size_t n);

}  // namespace tidewell
