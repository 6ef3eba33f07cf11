// The read side's first stage: a payload of untrusted bytes to the flat coefficient sequence.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "src/engines/wavelet/buffer/band_sizes.hpp"
#include "src/engines/wavelet/buffer/coefficients.hpp"
#include "src/engines/wavelet/buffer/errors.hpp"
#include "src/engines/wavelet/buffer/buffer_format.hpp"

namespace tidewell {

// The band list back to back (a_L, then d_1 .. d_L), exactly sizes.total values. Refuses, before
// anything is sized from them, band sizes the payload could never carry; a decoder's failure
// becomes DecompressionFailed with that coder's text.
BufferResult<Coefficients> decode_payload(std::span<const uint8_t> payload, Coder coder, const BandSizes& sizes);

}  // namespace tidewell
