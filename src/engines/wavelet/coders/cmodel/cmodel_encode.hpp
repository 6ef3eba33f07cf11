// The writing side of the context model (stream layout in cmodel.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tidewell {

// Bit length of the largest magnitude (-32768 counts as 32768), at least 1: 1..16.
uint32_t band_width(std::span<const int16_t> band);

// At most kMaxBands bands (the count is one byte). Never fails.
std::vector<uint8_t> encode_coeffs(std::span<const std::span<const int16_t>> bands);

// The same, coding a band from records of its decisions when it has at most `most_recorded`, and
// by unwinding its model otherwise: tests reach either way for any band. Either gives the same
// bytes.
std::vector<uint8_t> encode_coeffs(std::span<const std::span<const int16_t>> bands, size_t most_recorded);

}  // namespace tidewell
