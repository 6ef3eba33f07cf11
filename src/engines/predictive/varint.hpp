// LEB128 varints (seven bits a byte, low group first) of the stream's counts and steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "src/common/decode_error.hpp"
#include "src/engines/predictive/format.hpp"

namespace tidewell::predictive {

inline void put_varint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 128) {
    out.push_back(static_cast<uint8_t>(value | 128));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

// Reads one varint at `pos` and moves `pos` past it. More than 64 bits is Corrupt.
inline std::expected<uint64_t, DecodeError> get_varint(std::span<const uint8_t> bytes, size_t& pos) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < kMaxVarintBytes; ++i) {
    if (pos >= bytes.size()) return std::unexpected(DecodeError::Truncated);
    const uint64_t byte = bytes[pos++];
    if (i == kMaxVarintBytes - 1 && byte > 1) return std::unexpected(DecodeError::Corrupt);
    value |= (byte & 127) << (7 * i);
    if (byte < 128) return value;
  }
  return std::unexpected(DecodeError::Corrupt);
}

}  // namespace tidewell::predictive
