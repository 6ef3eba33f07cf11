// What the predictive golden streams hold: a few signals of different types, each coded at one
// bound, so that every representation, exceptions and four lanes are covered. Files are in
// tests/golden_predictive (tests/golden is the buffer format's, and takes nothing else), named
// predictive_v<version>_<case>, with .pds holding the stream and .bin the samples it decoded to
// (little-endian).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "src/engines/predictive/sample_type.hpp"

namespace tidewell::predictive::testing {

struct GoldenCase {
  std::string name;
  SampleType type;
  double bound;
  std::vector<uint8_t> samples;  // native byte order
};

template <class T>
std::vector<uint8_t> bytes_of(const std::vector<T>& x) {
  std::vector<uint8_t> out(x.size() * sizeof(T));
  std::memcpy(out.data(), x.data(), out.size());
  return out;
}

inline double golden_wave(size_t i) {
  const double t = static_cast<double>(i);
  return std::sin(0.021 * t) + 0.4 * std::sin(0.13 * t + 0.5) + 0.05 * std::sin(1.7 * t) + (i % 311 == 0 ? 0.8 : 0.0);
}

inline std::vector<GoldenCase> golden_cases() {
  std::vector<GoldenCase> cases;
  std::vector<int16_t> pcm(3000);
  std::vector<uint8_t> small(500);
  std::vector<float> volts(2000), fixed(2000);
  std::vector<double> millivolts(1500), wide(600);
  std::vector<uint8_t> long_counts(32768);  // the fewest that take four lanes
  // Counts in physical units as float32 arrays hold them: without an offset, with one (and a
  // stray value), and 16-bit samples in a 32-bit file.
  std::vector<float> ecg(2500), sensor(2500), float32_sensor(2500);
  std::vector<int32_t> shifted(2000);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(std::lround(9000 * golden_wave(i)));
  for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(std::lround(120 + 100 * golden_wave(i) / 1.5));
  for (size_t i = 0; i < volts.size(); ++i) {
    volts[i] = static_cast<float>(3.3 * golden_wave(i));
    fixed[i] = static_cast<float>(pcm[i % pcm.size()]) / 32768.0f;
  }
  volts[7] = -0.0f;
  fixed[9] = -0.0f;
  for (size_t i = 0; i < millivolts.size(); ++i) millivolts[i] = static_cast<double>(std::lround(300 * golden_wave(i)) - 1024) / 200.0;
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = golden_wave(i) * std::pow(10.0, static_cast<double>(i % 40) - 20);
  for (size_t i = 0; i < long_counts.size(); ++i) long_counts[i] = static_cast<uint8_t>(std::lround(128 + 80 * golden_wave(i)));
  for (size_t i = 0; i < ecg.size(); ++i) {
    const long counts = std::lround(300 * golden_wave(i));
    ecg[i] = static_cast<float>(static_cast<double>(counts) / 200.0);
    sensor[i] = static_cast<float>(static_cast<double>(counts) * 3.3 / 65535 + 1.65);
    // Counts over a few thousand, where the product's rounding to float32 shows.
    float32_sensor[i] = static_cast<float>(pcm[i] / 8) * static_cast<float>(3.3 / 65535) + 1.65f;
  }
  sensor[11] = 0.123f;
  for (size_t i = 0; i < shifted.size(); ++i) shifted[i] = static_cast<int32_t>(pcm[i] * 65536 + 5);
  cases.push_back({"int16_lossless", SampleType::Int16, 0.0, bytes_of(pcm)});
  cases.push_back({"int16_step7", SampleType::Int16, 3.0, bytes_of(pcm)});
  cases.push_back({"uint8_step3", SampleType::UInt8, 1.0, bytes_of(small)});
  cases.push_back({"float32_quantised", SampleType::Float32, 1e-3, bytes_of(volts)});
  cases.push_back({"float32_fixed_point", SampleType::Float32, 0.0, bytes_of(fixed)});
  cases.push_back({"float64_divided", SampleType::Float64, 0.0, bytes_of(millivolts)});
  cases.push_back({"float64_divided_step5", SampleType::Float64, 0.011, bytes_of(millivolts)});
  cases.push_back({"float64_bits", SampleType::Float64, 0.0, bytes_of(wide)});
  cases.push_back({"uint8_four_lanes", SampleType::UInt8, 0.0, bytes_of(long_counts)});
  cases.push_back({"float32_divided", SampleType::Float32, 0.0, bytes_of(ecg)});
  cases.push_back({"float32_offset", SampleType::Float32, 0.0, bytes_of(sensor)});
  cases.push_back({"float32_offset_step3", SampleType::Float32, 6e-5, bytes_of(sensor)});
  cases.push_back({"float32_arithmetic", SampleType::Float32, 0.0, bytes_of(float32_sensor)});
  cases.push_back({"int32_shifted", SampleType::Int32, 0.0, bytes_of(shifted)});
  cases.push_back({"int32_shifted_step3", SampleType::Int32, 70000.0, bytes_of(shifted)});
  return cases;
}

inline std::string golden_stem(uint8_t version, const std::string& name) {
  return "predictive_v" + std::to_string(version) + "_" + name;
}

}  // namespace tidewell::predictive::testing
