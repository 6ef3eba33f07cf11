// The codec options record: the caller's choices, carried by value into compress.
#pragma once

#include <cstdint>
#include <optional>

#include "src/engines/wavelet/buffer/buffer_format.hpp"
#include "src/engines/wavelet/coders/coder_table.hpp"

namespace tidewell {


// The codec trusts this record: method must be a Method and scale within kMinScale..kMaxScale
// (the binding guarantees it). A coder code above CModel behaves as CModel.
struct CompressionOptions {
  Method method = Method::Cdf97;
  uint8_t scale = 11;
  Cutoff cutoff = Cutoff::Low;
  Coder coder = Coder::Auto;
  // Any present value is the quantisation multiplier, used unchanged; without one it is
  // 2^scale. compress refuses values the reader would not use (zero, negative, non-finite).
  std::optional<float> quant_multiplier;
};

}  // namespace tidewell
