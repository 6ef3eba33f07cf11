// The coefficient context model: bands of 16-bit coefficients <-> one adaptive binary rANS stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "src/errors.hpp"

namespace tidewell {

// Where each band's block of contexts starts in the one flat probability table. A band of width w
// owns 2^w + 3 contexts: two zero flags (previous coefficient zero or absent / non-zero), the sign,
// one unused, then the nodes 1 .. 2^w - 1 of its magnitude tree.
struct Layout {
  std::vector<size_t> offsets;
  std::vector<uint32_t> widths;
  size_t total = 0;
};

// Every width must be at most 16.
Layout layout(std::span<const uint32_t> widths);

// Bit length of the largest magnitude (-32768 counts as 32768), at least 1: 1..16.
uint32_t band_width(std::span<const int16_t> band);

// At most 255 bands (the count is one byte). Never fails.
std::vector<uint8_t> encode_coeffs(std::span<const std::span<const int16_t>> bands);

// Returns one band per expected length, each exactly that long, or the first decoding error.
std::expected<std::vector<std::vector<int16_t>>, CModelError> decode_coeffs(std::span<const uint8_t> stream,
                                                                          std::span<const size_t> lengths);

}  // namespace tidewell
