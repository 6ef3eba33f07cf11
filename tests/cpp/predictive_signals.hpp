// Signals of every sample type for the predictive engine's tests, and the check of its bound in
// the type's own arithmetic.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "src/engines/predictive/read/decode.hpp"
#include "src/engines/predictive/sample_type.hpp"
#include "src/engines/predictive/write/encode.hpp"

namespace tidewell::predictive::testing {

template <class T>
constexpr SampleType type_of() {
  if constexpr (std::is_same_v<T, float>) return SampleType::Float32;
  if constexpr (std::is_same_v<T, double>) return SampleType::Float64;
  if constexpr (std::is_same_v<T, int8_t>) return SampleType::Int8;
  if constexpr (std::is_same_v<T, uint8_t>) return SampleType::UInt8;
  if constexpr (std::is_same_v<T, int16_t>) return SampleType::Int16;
  if constexpr (std::is_same_v<T, uint16_t>) return SampleType::UInt16;
  if constexpr (std::is_same_v<T, int32_t>) return SampleType::Int32;
  return SampleType::UInt32;
}

enum class Shape { Constant, Ramp, Noise, Recording, Steps };
inline const Shape kShapes[] = {Shape::Constant, Shape::Ramp, Shape::Noise, Shape::Recording, Shape::Steps};

inline std::string shape_name(Shape s) {
  switch (s) {
    case Shape::Constant: return "constant";
    case Shape::Ramp: return "ramp";
    case Shape::Noise: return "noise";
    case Shape::Recording: return "recording";
    case Shape::Steps: return "steps";
  }
  return "?";
}

// A deterministic noise in [-1, 1).
inline double noise(uint64_t i) {
  uint64_t z = (i + 1) * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1p-52 - 1.0;
}

// The shape at sample i as a value in about [-1, 1].
inline double shape_value(Shape s, size_t i, size_t n) {
  const double t = static_cast<double>(i);
  switch (s) {
    case Shape::Constant: return 0.3;
    case Shape::Ramp: return n > 1 ? -1.0 + 2.0 * t / static_cast<double>(n - 1) : 0.0;
    case Shape::Noise: return noise(i);
    case Shape::Recording:
      // A few decaying partials, a beat and a little noise: what a recorded tone looks like.
      return 0.5 * std::sin(0.031 * t) * std::exp(-t / 20000.0) + 0.3 * std::sin(0.11 * t + 1.0) +
             0.1 * std::sin(0.0023 * t) + 0.02 * noise(i);
    case Shape::Steps: return (i / 97) % 2 ? 0.8 : -0.6;
  }
  return 0;
}

// The shape in the type's range: floats around 1000, integers over most of theirs.
template <class T>
std::vector<T> make_signal(Shape s, size_t n) {
  std::vector<T> out(n);
  for (size_t i = 0; i < n; ++i) {
    const double v = shape_value(s, i, n);
    if constexpr (std::is_floating_point_v<T>) {
      out[i] = static_cast<T>(1000.0 * v + 0.25);
    } else {
      const double low = static_cast<double>(std::numeric_limits<T>::min());
      const double high = static_cast<double>(std::numeric_limits<T>::max());
      const double mid = (low + high) / 2, half = (high - low) / 2;
      out[i] = static_cast<T>(std::clamp(std::round(mid + 0.9 * half * v), low, high));
    }
  }
  return out;
}

template <class T>
uint64_t bits_of(T v) {
  uint64_t b = 0;
  std::memcpy(&b, &v, sizeof v);
  return b;
}

// Encodes and decodes x at the bound and checks every sample: bit for bit when lossless,
// otherwise within the bound in double and, for float32, in float32 arithmetic against the
// bound rounded to float32 (as NumPy compares a float32 array with a Python float).
template <class T>
std::vector<uint8_t> round_trip(const std::vector<T>& x, double bound, const std::string& what) {
  const auto stream = encode(x.data(), type_of<T>(), x.size(), bound);
  EXPECT_TRUE(stream) << what;
  if (!stream) return {};
  std::vector<T> y(x.size());
  const auto decoded = decode(*stream, type_of<T>(), y.size(), y.data());
  EXPECT_TRUE(decoded) << what;
  if (!decoded) return *stream;
  const bool lossless = std::is_floating_point_v<T> ? bound == 0 : bound < 1;
  for (size_t i = 0; i < x.size(); ++i) {
    bool fits;
    if (lossless) {
      fits = bits_of(y[i]) == bits_of(x[i]);
    } else {
      fits = std::fabs(static_cast<double>(y[i]) - static_cast<double>(x[i])) <= bound;
      if constexpr (std::is_same_v<T, float>) fits = fits && std::fabs(y[i] - x[i]) <= static_cast<float>(bound);
    }
    if (!fits) {
      ADD_FAILURE() << what << ": sample " << i << " " << static_cast<double>(x[i]) << " came back as "
                    << static_cast<double>(y[i]) << ", bound " << bound;
      break;
    }
  }
  return *stream;
}

}  // namespace tidewell::predictive::testing
