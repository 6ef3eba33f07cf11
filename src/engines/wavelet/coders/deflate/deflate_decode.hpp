// Raw DEFLATE decompression for the `deflate` coder's payloads (untrusted bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "src/engines/wavelet/buffer/errors.hpp"

namespace tidewell {

// Inflates until the end of the stream or of the input, whichever comes first: a stream cut
// short yields what it holds. Keeps at most `wanted` bytes of output (the rest is decoded only to
// detect corruption), so memory follows what the caller needs, not what the stream claims.
// Fails with Corrupt for an invalid stream, OutOfMemory when zlib or the output cannot get memory.
std::expected<std::vector<uint8_t>, DecodeError> inflate_raw(std::span<const uint8_t> stream, size_t wanted);

}  // namespace tidewell
