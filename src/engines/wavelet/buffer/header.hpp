// The fixed 52-byte little-endian container header at the start of every compressed buffer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "src/engines/wavelet/buffer/errors.hpp"
#include "src/engines/wavelet/buffer/buffer_format.hpp"

namespace tidewell {

// The record holds the fields in file order and width; from_bytes copies every field as stored.
struct TidewellHeader {
  std::array<uint8_t, 4> magic = kMagic;
  std::array<uint8_t, 2> version = kVersion;
  std::array<uint8_t, 2> format_tag = kFormatTag;
  std::array<uint8_t, 4> method_tag{};
  uint8_t levels = 0;
  uint8_t scale = 0;
  uint8_t coder = 0;
  uint8_t reserved = 0;
  uint32_t samples = 0;
  float min = 0;
  float max = 0;
  float mean = 0;
  uint32_t payload_len = 0;
  float quant_multiplier = 0;
  std::array<uint8_t, 12> reserved_tail{};

  // Validates the first 52 bytes only; payload_len, levels and samples are the decoder's concern.
  static BufferResult<TidewellHeader> from_bytes(std::span<const uint8_t> bytes);

  std::array<uint8_t, kHeaderSize> to_bytes() const;
};

// The four-character tag of a method, and the method of a tag (exactly the four tags).
std::array<uint8_t, 4> method_tag(Method method);
std::optional<Method> method_of_tag(const std::array<uint8_t, 4>& tag);

}  // namespace tidewell
