// The codec options record: the caller's choices, carried by value into compress.
#pragma once

#include <cstdint>
#include <optional>

namespace tidewell {

// Wavelet family codes; they index the four-entry tables of the header and the wavelet stage.
enum Method : uint8_t { kCdf53 = 0, kCdf97 = 1, kDb4 = 2, kSym4 = 3 };

// Dead-zone strength codes; any other code behaves as kLow.
enum Cutoff : uint8_t { kLow = 0, kMedium = 1, kHigh = 2 };

// Entropy coder codes. kAuto is never written to a header: compress resolves it to kCModel.
enum Coder : uint8_t { kDeflate = 0, kArans = 1, kCModel = 2, kAuto = 255 };

inline constexpr uint8_t kMinScale = 6;
inline constexpr uint8_t kMaxScale = 12;

// The codec trusts this record: method must be 0..3 and scale 6..12 (the binding guarantees it).
struct CompressionOptions {
  uint8_t method = kCdf97;
  uint8_t scale = 11;
  uint8_t cutoff = kLow;
  uint8_t coder = kAuto;
  // Any present value, zero and non-finite included, is used as the multiplier unchanged.
  std::optional<float> quant_multiplier;
};

}  // namespace tidewell
