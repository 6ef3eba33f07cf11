// compress then decompress: whatever signal and options compress accepts decompresses to the same
// number of samples. Input: method, scale, cutoff and coder bytes, a repeat count (the samples are
// tiled that many times, so that short inputs still reach the deep level counts and the wide
// context of the byte-plane coder), a flag byte whose bit 0 says that a float32 quantisation
// multiplier follows, then float32 samples.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "src/common/byte_io.hpp"
#include "src/engines/wavelet/buffer/write/compressor.hpp"
#include "src/engines/wavelet/buffer/read/decompressor.hpp"
#include "src/engines/wavelet/buffer/write/options.hpp"

namespace tidewell::fuzz {

// True when the property holds for `bytes`.
inline bool roundtrip_holds(std::span<const uint8_t> bytes) {
  constexpr size_t kOptionBytes = 6;
  constexpr size_t kMaxRepeat = 32;
  constexpr std::array<Coder, 4> kCoders{Coder::Deflate, Coder::Arans, Coder::CModel, Coder::Auto};
  if (bytes.size() < kOptionBytes) return true;
  CompressionOptions options;
  options.method = static_cast<Method>(bytes[0] & 3);
  options.scale = static_cast<uint8_t>(kMinScale + bytes[1] % 7);
  options.cutoff = static_cast<Cutoff>(bytes[2]);  // any code: 1 and 2 are medium and high, the rest low
  options.coder = kCoders[bytes[3] & 3];
  const size_t repeat = 1 + bytes[4] % kMaxRepeat;
  size_t pos = kOptionBytes;
  if (bytes[5] & 1) {
    if (bytes.size() < pos + 4) return true;
    options.quant_multiplier = load_le_f32(&bytes[pos]);
    pos += 4;
  }
  const size_t count = (bytes.size() - pos) / 4;
  std::vector<float> samples(count * repeat);
  for (size_t r = 0; r < repeat && count > 0; ++r) std::memcpy(&samples[r * count], &bytes[pos], count * 4);

  const auto buffer = compress(samples.data(), samples.size(), options);
  if (!buffer) return !buffer.error().message().empty();
  const auto signal = decompress(*buffer);
  return signal && signal->size() == samples.size();
}

}  // namespace tidewell::fuzz
