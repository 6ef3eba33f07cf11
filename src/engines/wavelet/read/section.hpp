// The wavelet engine's frames, read side. Version 2 frames hold a mapping (an exponent of two k
// and an offset c) and one bare buffer; the chunk was coded as y = (x - c) * 2^k in float32, and
// reads back as x = y * 2^-k + c in double, then in the element type (integers rounded half away
// from zero and clamped to their range). Version 1 frames hold the bare buffer alone: k = 0, c = 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>

#include "src/engines/wavelet/buffer/header.hpp"
#include "src/common/fault.hpp"
#include "src/chunk/element.hpp"

namespace tidewell::wavelet {

// The mapping of a wavelet frame (container version 2 on): an i16 exponent of two and an f64 offset. The
// exponent's range keeps 2^-exponent a finite, non-zero double.
inline constexpr size_t kMappingSize = 2 + 8;
inline constexpr int kMinMappingExponent = -1023;
inline constexpr int kMaxMappingExponent = 1074;

struct Mapping {
  int16_t exponent = 0;
  double offset = 0;
};

// What the frame's section holds, checked.
struct Section {
  Mapping mapping;
  std::span<const uint8_t> buffer;  // exactly one bare buffer
  TidewellHeader header;
};

// A version 2 section (the mapping, then the buffer) of a chunk of `samples` samples: the mapping
// in range, and a buffer whose header describes exactly `samples` samples that its payload can
// hold, so that nothing is sized from a claim the bytes cannot back.
Outcome<Section> check_section(std::span<const uint8_t> section, uint64_t samples);
// The same for a version 1 frame's bare buffer.
Outcome<Section> check_bare_buffer(std::span<const uint8_t> buffer, uint64_t samples);

// The reader's value of a decoded sample y, in double, before it takes the element type. Without
// an offset nothing is added, so that -0 stays -0.
struct ReadBack {
  explicit ReadBack(Mapping m) : scale(std::ldexp(1.0, -m.exponent)), offset(m.offset) {}
  double operator()(float y) const {
    const double x = static_cast<double>(y) * scale;
    return offset == 0 ? x : x + offset;
  }
  double scale;
  double offset;
};

// A value read back in the element type T: integers rounded half away from zero and clamped
// (NaN, which only damaged bytes can give, becomes 0).
template <class T>
T to_element(double x) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(x);
  } else {
    if (std::isnan(x)) return T{0};
    x = std::round(x);
    if (x <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (x >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(x);
  }
}

// Decodes a checked section into `out`, header.samples elements of `dtype`.
Outcome<void> decode_section(const Section& section, DType dtype, void* out);

}  // namespace tidewell::wavelet
