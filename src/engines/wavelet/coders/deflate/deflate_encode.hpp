// Raw DEFLATE compression for the `deflate` coder.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tidewell {

// One finished raw DEFLATE stream at level 6; a failure carries the compressor's text.
std::expected<std::vector<uint8_t>, std::string> deflate_raw(std::span<const uint8_t> bytes);

}  // namespace tidewell
