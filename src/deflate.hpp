// Raw DEFLATE (no zlib or gzip wrapper) for the `deflate` coder.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tidewell {

// One finished raw DEFLATE stream at level 6; a failure carries the compressor's text.
std::expected<std::vector<uint8_t>, std::string> deflate_raw(std::span<const uint8_t> bytes);

// Inflates until the end of the stream or of the input, whichever comes first: a stream cut
// short yields what it holds. Keeps at most `wanted` bytes of output (the rest is decoded only to
// detect corruption), so memory follows what the caller needs, not what the stream claims.
std::expected<std::vector<uint8_t>, std::string> inflate_raw(std::span<const uint8_t> stream, size_t wanted);

}  // namespace tidewell
