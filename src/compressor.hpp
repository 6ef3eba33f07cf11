// The write side of the codec: float32 samples -> 52-byte header + payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/errors.hpp"
#include "src/options.hpp"

namespace tidewell {

// `samples` may be null when n is 0. The options' method and scale must already be in range.
Result<std::vector<uint8_t>> compress(const float* samples, size_t n, const CompressionOptions& options);

}  // namespace tidewell
