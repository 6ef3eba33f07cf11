// Predictive encode then decode: any samples of any type come back within the bound, in the
// type's own arithmetic (float32 also against the bound rounded to float32), bit for bit at
// bound 0 (and below one count for integers). Input: a type byte (modulo the eight types), a
// bound byte (0: lossless; b: 2^((b - 128) / 4), so from about 2^-32 to 2^32), a repeat count
// byte (the samples are tiled up to that many times, so that short inputs reach the blocks and
// lanes of long streams), then the samples, native byte order; non-finite floats become 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include "src/engines/predictive/read/decode.hpp"
#include "src/engines/predictive/write/encode.hpp"

namespace tidewell::fuzz {

template <class T>
bool predictive_roundtrip_typed(std::span<const uint8_t> samples, size_t repeat, double bound,
                                predictive::SampleType type) {
  const size_t count = samples.size() / sizeof(T);
  std::vector<T> x(count * repeat);
  for (size_t i = 0; i < x.size(); ++i) {
    std::memcpy(&x[i], samples.data() + (i % count) * sizeof(T), sizeof(T));
    if constexpr (std::is_floating_point_v<T>) {
      if (!std::isfinite(x[i])) x[i] = 0;
    }
  }
  const auto stream = predictive::encode(x.data(), type, x.size(), bound);
  if (!stream) return false;
  std::vector<T> y(x.size());
  if (!predictive::decode(*stream, type, y.size(), y.data())) return false;
  const bool lossless = std::is_floating_point_v<T> ? bound == 0 : bound < 1;
  for (size_t i = 0; i < x.size(); ++i) {
    if (lossless) {
      if (std::memcmp(&x[i], &y[i], sizeof(T)) != 0) return false;
    } else {
      if (!(std::fabs(static_cast<double>(y[i]) - static_cast<double>(x[i])) <= bound)) return false;
      if constexpr (std::is_same_v<T, float>) {
        if (!(std::fabs(y[i] - x[i]) <= static_cast<float>(bound))) return false;
      }
    }
  }
  return true;
}

// True when the property holds for `bytes`.
inline bool predictive_roundtrip_holds(std::span<const uint8_t> bytes) {
  using predictive::SampleType;
  constexpr size_t kMaxRepeat = 64;
  if (bytes.size() < 3) return true;
  const auto type = static_cast<SampleType>(bytes[0] % 8);
  const double bound = bytes[1] == 0 ? 0.0 : std::ldexp(1.0, (static_cast<int>(bytes[1]) - 128) / 4);
  const size_t repeat = 1 + bytes[2] % kMaxRepeat;
  const auto samples = bytes.subspan(3);
  if (samples.size() < predictive::sample_size(type)) return true;
  switch (type) {
    case SampleType::Float32: return predictive_roundtrip_typed<float>(samples, repeat, bound, type);
    case SampleType::Float64: return predictive_roundtrip_typed<double>(samples, repeat, bound, type);
    case SampleType::Int8: return predictive_roundtrip_typed<int8_t>(samples, repeat, bound, type);
    case SampleType::UInt8: return predictive_roundtrip_typed<uint8_t>(samples, repeat, bound, type);
    case SampleType::Int16: return predictive_roundtrip_typed<int16_t>(samples, repeat, bound, type);
    case SampleType::UInt16: return predictive_roundtrip_typed<uint16_t>(samples, repeat, bound, type);
    case SampleType::Int32: return predictive_roundtrip_typed<int32_t>(samples, repeat, bound, type);
    case SampleType::UInt32: return predictive_roundtrip_typed<uint32_t>(samples, repeat, bound, type);
  }
  return true;
}

}  // namespace tidewell::fuzz
