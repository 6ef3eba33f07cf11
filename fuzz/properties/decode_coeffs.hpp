// The context-model decoder on any stream and band lengths. Input: the band count (first byte,
// modulo 12: up to the 11 bands of a 10-level header), one 16-bit little-endian length per band,
// then the stream. The result is bands of exactly those lengths, or an error; bands it returns
// come back unchanged through encode_coeffs and decode_coeffs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "src/common/byte_io.hpp"
#include "src/engines/wavelet/coders/cmodel/cmodel_decode.hpp"
#include "src/engines/wavelet/coders/cmodel/cmodel_encode.hpp"

namespace tidewell::fuzz {

// True when the property holds for `bytes`.
inline bool decode_coeffs_holds(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return true;
  const size_t count = bytes[0] % 12;
  if (bytes.size() < 1 + 2 * count) return true;
  std::vector<size_t> lengths(count);
  for (size_t i = 0; i < count; ++i) lengths[i] = load_le16(&bytes[1 + 2 * i]);
  const auto stream = bytes.subspan(1 + 2 * count);

  const auto bands = decode_coeffs(stream, lengths);
  if (!bands) return *payload_reason(Coder::CModel, bands.error()) != '\0';
  if (bands->size() != count) return false;
  std::vector<std::span<const int16_t>> views;
  for (size_t i = 0; i < count; ++i) {
    if ((*bands)[i].size() != lengths[i]) return false;
    views.emplace_back((*bands)[i]);
  }
  const auto again = decode_coeffs(encode_coeffs(views), lengths);
  return again && *again == *bands;
}

}  // namespace tidewell::fuzz
