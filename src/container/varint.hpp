// Unsigned LEB128 varints of the gap records: seven bits a byte, low group first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tidewell::container {

inline void put_varint(std::vector<uint8_t>& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

// At most 10 bytes; the tenth may carry only the top bit of 64. Advances `pos` on success.
inline std::optional<uint64_t> get_varint(std::span<const uint8_t> bytes, size_t& pos) {
  uint64_t v = 0;
  for (unsigned shift = 0; shift < 64 && pos < bytes.size(); shift += 7) {
    const uint8_t b = bytes[pos++];
    if (shift == 63 && b > 1) return std::nullopt;
    v |= uint64_t{b & 0x7Fu} << shift;
    if (!(b & 0x80)) return v;
  }
  return std::nullopt;
}

}  // namespace tidewell::container
