// What the golden buffers hold: one signal, compressed with every method and coder at scale 10
// and the medium dead zone. Files are named v<version byte 0>_<version byte 1>_<method>_<coder>,
// with .tdwl holding the buffer and .f32 the samples it decoded to (little-endian float32).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/engines/wavelet/buffer/write/options.hpp"

namespace tidewell::testing {

inline const std::array<std::string, 4> kGoldenMethods{"cdf53", "cdf97", "db4", "sym4"};
inline const std::array<std::string, 3> kGoldenCoders{"deflate", "arans", "cmodel"};

inline std::vector<float> golden_signal() {
  std::vector<float> out(300);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = 2.0f * std::sin(0.05f * i) + (i > 150 ? 1.5f : 0.0f) + (i % 97 == 0 ? 4.0f : 0.0f);
  }
  return out;
}

inline CompressionOptions golden_options(Method method, Coder coder) {
  CompressionOptions o;
  o.method = method;
  o.coder = coder;
  o.scale = 10;
  o.cutoff = Cutoff::Medium;
  return o;
}

struct GoldenName {
  std::array<uint8_t, 2> version;
  Method method;
  Coder coder;
};

inline std::string golden_stem(const GoldenName& name) {
  std::string stem = "v";
  stem.append(std::to_string(name.version[0])).append("_").append(std::to_string(name.version[1]));
  stem.append("_").append(kGoldenMethods[static_cast<size_t>(name.method)]);
  stem.append("_").append(kGoldenCoders[static_cast<size_t>(name.coder)]);
  return stem;
}

// The version, method and coder a file stem claims, or nothing for a stem of another shape.
inline std::optional<GoldenName> parse_golden_stem(const std::string& stem) {
  std::vector<std::string> parts{""};
  for (const char c : stem) {
    if (c == '_') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  if (parts.size() != 4 || !parts[0].starts_with('v')) return std::nullopt;
  const auto byte = [](const std::string& digits) -> std::optional<uint8_t> {
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    const int value = std::stoi(digits);
    return value < 256 ? std::optional<uint8_t>(static_cast<uint8_t>(value)) : std::nullopt;
  };
  const auto major = byte(parts[0].substr(1));
  const auto minor = byte(parts[1]);
  const auto method = std::find(kGoldenMethods.begin(), kGoldenMethods.end(), parts[2]);
  const auto coder = std::find(kGoldenCoders.begin(), kGoldenCoders.end(), parts[3]);
  if (!major || !minor || method == kGoldenMethods.end() || coder == kGoldenCoders.end()) return std::nullopt;
  return GoldenName{{*major, *minor},
                    static_cast<Method>(method - kGoldenMethods.begin()),
                    static_cast<Coder>(coder - kGoldenCoders.begin())};
}

}  // namespace tidewell::testing
