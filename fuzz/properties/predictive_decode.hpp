// The predictive reader on any bytes returns samples or one of its errors, the same each time.
// Input: a type byte (any value, taken modulo the eight types), the sample count as two bytes
// (little-endian), then the stream.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "src/predictive/read/decode.hpp"

namespace tidewell::fuzz {

// True when the property holds for `bytes`.
inline bool predictive_decode_holds(std::span<const uint8_t> bytes) {
  using predictive::SampleType;
  if (bytes.size() < 3) return true;
  const auto type = static_cast<SampleType>(bytes[0] % 8);
  const size_t n = bytes[1] | (size_t{bytes[2]} << 8);
  const auto stream = bytes.subspan(3);
  const size_t size = n * predictive::sample_size(type);
  std::vector<uint8_t> first(size), second(size);
  const auto a = predictive::decode(stream, type, n, first.data());
  const auto b = predictive::decode(stream, type, n, second.data());
  if (a.has_value() != b.has_value()) return false;
  if (!a) {
    const auto e = a.error();
    return e == b.error() && (e == DecodeError::Truncated || e == DecodeError::Corrupt ||
                              e == DecodeError::LengthOutOfRange || e == DecodeError::OutOfMemory);
  }
  return first == second;
}

}  // namespace tidewell::fuzz
