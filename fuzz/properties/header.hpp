// The header parser on any bytes: either a header, which writes back exactly the 52 bytes it was
// read from, or an error whose message renders.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "src/engines/wavelet/buffer/header.hpp"

namespace tidewell::fuzz {

// True when the property holds for `bytes`.
inline bool header_holds(std::span<const uint8_t> bytes) {
  const auto header = TidewellHeader::from_bytes(bytes);
  if (!header) return !header.error().message().empty();
  const auto written = header->to_bytes();
  return bytes.size() >= written.size() && std::equal(written.begin(), written.end(), bytes.begin());
}

}  // namespace tidewell::fuzz
