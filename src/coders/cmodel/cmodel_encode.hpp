// The writing side of the context model (stream layout in cmodel.hpp).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tidewell {

// Bit length of the largest magnitude (-32768 counts as 32768), at least 1: 1..16.
uint32_t band_width(std::span<const int16_t> band);

// At most kMaxBands bands (the count is one byte). Never fails.
std::vector<uint8_t> encode_coeffs(std::span<const std::span<const int16_t>> bands);

}  // namespace tidewell
