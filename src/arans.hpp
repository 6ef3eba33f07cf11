// The byte-plane coder: a byte sequence <-> two order-1 adaptive binary rANS planes.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "src/errors.hpp"

namespace tidewell {

std::vector<uint8_t> encode_stream(std::span<const uint8_t> bytes);
std::expected<std::vector<uint8_t>, AransError> decode_stream(std::span<const uint8_t> stream);

}  // namespace tidewell
