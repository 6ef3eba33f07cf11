// What the golden containers hold: a few arrays coded as the container version of the day writes
// them, one case each. Files are named v<version>_<case>, with .tdwc holding the container and
// .decoded what it decoded to (its elements, little-endian). Version 1 files were written by the
// last version 1 writer from the same arrays (gaps_f64, plain_f32, sized_f64).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "src/chunk/element.hpp"
#include "src/container/write/writer.hpp"

namespace tidewell::testing {

struct ContainerCase {
  std::string name;
  DType dtype;
  std::vector<uint64_t> shape;
  container::Settings settings;
  std::string metadata;
  std::vector<uint8_t> data;  // the array's elements
};

// Rows of two tones and a spike every 97 samples, scaled and shifted.
inline std::vector<double> golden_wave(uint64_t rows, uint64_t n, double scale = 1, double offset = 0) {
  std::vector<double> x(rows * n);
  for (uint64_t r = 0; r < rows; ++r) {
    for (uint64_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i);
      x[r * n + i] = offset + scale * (2 * std::sin(0.05 * t) + 0.3 * std::sin(0.31 * t + static_cast<double>(r)) +
                                       (i % 97 == 0 ? 4.0 : 0.0));
    }
  }
  return x;
}

template <class T>
std::vector<uint8_t> golden_elements(const std::vector<double>& x) {
  std::vector<uint8_t> out(x.size() * sizeof(T));
  for (size_t i = 0; i < x.size(); ++i) {
    const T v = static_cast<T>(std::is_integral_v<T> ? std::round(x[i]) : x[i]);
    std::memcpy(out.data() + i * sizeof(T), &v, sizeof(T));
  }
  return out;
}

inline std::vector<ContainerCase> container_cases() {
  using namespace container;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  std::vector<ContainerCase> cases;
  {
    auto x = golden_wave(2, 700);
    x[7] = nan;
    for (size_t i = 300; i < 340; ++i) x[i] = nan;
    for (size_t i = 100; i < 103; ++i) x[700 + i] = inf;
    x[700 + 699] = -inf;
    Settings s;
    s.chunk_samples = 256;
    s.target = {TargetKind::MaxError, 0.01};
    cases.push_back({"gaps_f64", DType::Float64, {2, 700}, s, "{\"rate_hz\": 250}", golden_elements<double>(x)});
  }
  cases.push_back({"plain_f32", DType::Float32, {1000}, {}, "", golden_elements<float>(golden_wave(1, 1000))});
  {
    Settings s;
    s.chunk_samples = 128;
    s.options.method = Method::Db4;
    s.options.coder = Coder::Deflate;
    s.options.scale = 10;
    s.options.cutoff = Cutoff::Medium;
    s.target = {TargetKind::BitsPerSample, 3};
    cases.push_back({"sized_f64", DType::Float64, {3, 300}, s, "", golden_elements<double>(golden_wave(3, 300))});
  }
  {
    auto x = golden_wave(2, 600, 3000);
    for (size_t i = 500; i < 600; ++i) x[600 + i] = -32768;  // an edge chunk's padding
    for (size_t i = 50; i < 60; ++i) x[i] = -32768;
    Settings s;
    s.chunk_samples = 256;
    s.target = {TargetKind::RmsError, 2};
    s.fill_bits = bits_of(int16_t{-32768});
    cases.push_back({"fill_i16", DType::Int16, {2, 600}, s, "", golden_elements<int16_t>(x)});
  }
  {
    Settings s;
    s.target = {TargetKind::MaxError, 1e-9};
    cases.push_back({"mapped_f64", DType::Float64, {2000}, s, "", golden_elements<double>(golden_wave(1, 2000, 1e-7, 1000))});
  }
  cases.push_back({"tiny_f32", DType::Float32, {1500}, {}, "", golden_elements<float>(golden_wave(1, 1500, 1e-6))});
  cases.push_back({"counts_u8", DType::UInt8, {3, 400}, {}, "", golden_elements<uint8_t>(golden_wave(3, 400, 20, 128))});
  {
    // Lossless: the predictive engine, with gaps and an edge padded with the fill value.
    auto x = golden_wave(2, 900, 1000);
    for (size_t i = 800; i < 900; ++i) x[900 + i] = -1;
    Settings s;
    s.chunk_samples = 512;
    s.target = {TargetKind::MaxError, 0};
    s.fill_bits = bits_of(int16_t{-1});
    cases.push_back({"lossless_i16", DType::Int16, {2, 900}, s, "", golden_elements<int16_t>(x)});
    auto y = golden_wave(1, 1200, 0.001);
    y[17] = nan;
    Settings t;
    t.target = {TargetKind::MaxError, 0};
    cases.push_back({"lossless_f64", DType::Float64, {1200}, t, "", golden_elements<double>(y)});
  }
  {
    // Missing samples marked by values nobody declared (version 4): -9999 among readings near
    // 1000, and 32767 among counts of a few hundred, kept exactly by any target.
    auto x = golden_wave(2, 700, 5, 1000);
    for (size_t i = 40; i < 90; ++i) x[i] = -9999;
    for (size_t i = 500; i < 520; ++i) x[700 + i] = -9999;
    x[700 + 3] = -9999;
    Settings s;
    s.chunk_samples = 256;
    s.target = {TargetKind::MaxError, 0.05};
    cases.push_back({"sentinel_f64", DType::Float64, {2, 700}, s, "", golden_elements<double>(x)});
    auto y = golden_wave(1, 800, 100);
    for (size_t i = 200; i < 800; i += 150) y[i] = y[i + 1] = 32767;
    Settings t;
    t.target = {TargetKind::RmsError, 3};
    cases.push_back({"sentinel_i16", DType::Int16, {800}, t, "", golden_elements<int16_t>(y)});
  }
  return cases;
}

inline std::vector<uint8_t> golden_container(const ContainerCase& c) {
  auto out = container::encode(c.data.data(), c.dtype, c.shape, c.settings, c.metadata);
  return out ? *out : std::vector<uint8_t>{};
}

}  // namespace tidewell::testing
