// The byte-plane decoder on any stream returns bytes or an error; and any bytes come back
// unchanged through encode_stream and decode_stream.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "src/engines/wavelet/coders/arans/arans_decode.hpp"
#include "src/engines/wavelet/coders/arans/arans_encode.hpp"

namespace tidewell::fuzz {

// True when the property holds for `bytes`.
inline bool decode_stream_holds(std::span<const uint8_t> bytes) {
  const auto decoded = decode_stream(bytes);
  if (!decoded && *payload_reason(Coder::Arans, decoded.error()) == '\0') return false;
  const auto back = decode_stream(encode_stream(bytes));
  return back && *back == std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace tidewell::fuzz
