// The reading side of the byte-plane coder (stream layout in arans.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "src/engines/wavelet/buffer/errors.hpp"
#include "src/engines/wavelet/buffer/buffer_format.hpp"

namespace tidewell {

// The decoded bytes, or the first error. A stream claiming more than `max_pairs` pairs is refused
// with LengthOutOfRange before anything is reserved; tests lower the limit to reach it cheaply.
std::expected<std::vector<uint8_t>, DecodeError> decode_stream(std::span<const uint8_t> stream,
                                                              uint64_t max_pairs = kMaxAransPairs);

// Exactly `count` bytes from `block`, or the first error; cb in 0..8.
std::expected<std::vector<uint8_t>, DecodeError> decode_plane(std::span<const uint8_t> block, size_t count,
                                                             uint32_t cb);

// Reads one LEB128 varint (at most kMaxVarintBytes bytes) at `pos` and advances `pos` past every
// byte read.
std::expected<uint64_t, DecodeError> rv(std::span<const uint8_t> bytes, size_t& pos);

}  // namespace tidewell
