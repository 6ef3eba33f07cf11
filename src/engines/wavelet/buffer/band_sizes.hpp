// Band lengths are never stored: writer and reader both derive them from the sample count, the
// level count and the method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/engines/wavelet/buffer/buffer_format.hpp"
#include "src/engines/wavelet/transform/wavelet.hpp"

namespace tidewell {

struct BandSizes {
  // Level k's approximation and detail lengths, k = 1..L; the input of level k + 1 is the
  // approximation of level k, and that of level 1 the signal extended to the filter length.
  std::vector<wavelet::BandLengths> levels;
  uint64_t total = 0;  // a_L + d_1 + ... + d_L: the coefficients of the band list

  // The band list's lengths in its order: a_L, then d_1 .. d_L.
  std::vector<size_t> band_lengths() const;
};

// `levels` must be at least 1. Cheap for any sample count: nothing is sized by it but the table.
BandSizes derive_band_sizes(Method method, uint64_t samples, uint8_t levels);

}  // namespace tidewell
