// The coefficient context model: bands of 16-bit coefficients <-> one adaptive binary rANS stream.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "src/errors.hpp"

namespace tidewell {

// At most 255 bands (the count is one byte). Never fails.
std::vector<uint8_t> encode_coeffs(std::span<const std::span<const int16_t>> bands);

// Returns one band per expected length, each exactly that long, or the first decoding error.
std::expected<std::vector<std::vector<int16_t>>, CModelError> decode_coeffs(std::span<const uint8_t> stream,
                                                                          std::span<const size_t> lengths);

}  // namespace tidewell
