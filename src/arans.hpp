// The byte-plane coder: a byte sequence <-> two order-1 adaptive binary rANS planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "src/errors.hpp"

namespace tidewell {

std::vector<uint8_t> encode_stream(std::span<const uint8_t> bytes);
std::expected<std::vector<uint8_t>, AransError> decode_stream(std::span<const uint8_t> stream);

// One plane with 256 << cb contexts (cb in 0..8); an empty plane gives an empty block.
std::vector<uint8_t> encode_plane(std::span<const uint8_t> plane, uint32_t cb);
// Exactly `count` bytes from `block`, or the first error; cb in 0..8.
std::expected<std::vector<uint8_t>, AransError> decode_plane(std::span<const uint8_t> block, size_t count,
                                                             uint32_t cb);

// Reads one LEB128 varint (at most 10 bytes) at `pos` and advances `pos` past every byte read.
std::expected<uint64_t, AransError> rv(std::span<const uint8_t> bytes, size_t& pos);

}  // namespace tidewell
