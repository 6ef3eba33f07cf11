// The predictive reader on any bytes returns samples or one of its errors, the same each time;
// what its check refuses, decode refuses with the same error before writing anything, and it
// never holds more memory than the stream's bytes justify (fuzz/allocations.hpp).
// Input: a type byte (any value, taken modulo the eight types), the sample count as two bytes
// (little-endian), then the stream.
#pragma once

#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/allocations.hpp"
#include "src/engines/predictive/read/decode.hpp"

namespace tidewell::fuzz {

// True when the property holds for `bytes`.
inline bool predictive_decode_holds(std::span<const uint8_t> bytes) {
  using predictive::SampleType;
  if (bytes.size() < 3) return true;
  const auto type = static_cast<SampleType>(bytes[0] % 8);
  const size_t n = bytes[1] | (size_t{bytes[2]} << 8);
  const auto stream = bytes.subspan(3);
  // A stream the check refuses is refused by decode too, before anything is written.
  const auto checked = predictive::check(stream, type, n);
  const size_t size = checked ? n * predictive::sample_size(type) : 0;
  std::vector<uint8_t> first(size), second(size);
  std::optional<std::expected<void, DecodeError>> a;
  const size_t peak = peak_allocated([&] { a.emplace(predictive::decode(stream, type, n, checked ? first.data() : nullptr)); });
  const auto b = predictive::decode(stream, type, n, checked ? second.data() : nullptr);
  if (peak > allocation_budget(stream.size())) return false;
  if (!checked && (*a || a->error() != checked.error())) return false;
  if (a->has_value() != b.has_value()) return false;
  if (!*a) {
    const auto e = a->error();
    return e == b.error() && (e == DecodeError::Truncated || e == DecodeError::Corrupt ||
                              e == DecodeError::LengthOutOfRange || e == DecodeError::OutOfMemory);
  }
  return first == second;
}

}  // namespace tidewell::fuzz
