// The read side of the codec: a compressed buffer (untrusted bytes) -> float32 samples. Its
// stages, in order: decode_payload (payload_decode.hpp), reconstruct (reconstruct.hpp). Nothing
// on this side includes the write side.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "src/engines/wavelet/buffer/errors.hpp"
#include "src/engines/wavelet/buffer/header.hpp"
#include "src/engines/wavelet/transform/wavelet.hpp"

namespace tidewell {

// Header checks, then decompress_core; bytes after the payload are ignored.
BufferResult<wavelet::FloatBuffer> decompress(std::span<const uint8_t> data);

// `payload` is exactly the header's payload_len bytes; `header` is what from_bytes accepted.
BufferResult<wavelet::FloatBuffer> decompress_core(std::span<const uint8_t> payload, const TidewellHeader& header);

}  // namespace tidewell
