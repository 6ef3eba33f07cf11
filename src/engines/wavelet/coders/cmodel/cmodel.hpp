// The coefficient context model: bands of 16-bit coefficients <-> one adaptive binary rANS stream.
// cmodel_encode.hpp and cmodel_decode.hpp hold the two sides; this header, the context layout
// they share.
//
// Stream: the band count N (one byte), N band widths (one byte each), then one rANS block of the
// decisions of all bands. Per coefficient: a zero flag; for a non-zero one, its sign and the
// `width` bits of |c| - 1 down the band's magnitude tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "src/engines/wavelet/buffer/buffer_format.hpp"

namespace tidewell {

// Where each band's block of contexts starts in the one flat probability table. A band of width w
// owns 2^w + kTree contexts (their roles are in format.hpp).
struct Layout {
  std::vector<size_t> offsets;
  std::vector<uint32_t> widths;
  size_t total = 0;
};

// Every width must be at most kMaxBandWidth.
Layout assign_contexts(std::span<const uint32_t> widths);

}  // namespace tidewell
