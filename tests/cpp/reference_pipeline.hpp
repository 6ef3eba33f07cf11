// A plain model of the write side for tests: the statistics and quantised bands a buffer must
// hold, and the signal a decoder must rebuild from them.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "src/engines/wavelet/buffer/write/options.hpp"
#include "src/engines/wavelet/buffer/write/analysis.hpp"
#include "src/engines/wavelet/buffer/write/quantiser.hpp"
#include "src/engines/wavelet/buffer/read/reconstruct.hpp"
#include "src/engines/wavelet/buffer/method_transform.hpp"

namespace tidewell::testing {

// Holds the expected buffer contents for one signal. `min` and `max` start at +infinity and
// -infinity, so the first conditioned value replaces both. On an empty signal they stay that way.
struct Reference {
  float min = std::numeric_limits<float>::infinity();
  float max = -std::numeric_limits<float>::infinity();
  float mean = 0;
  uint8_t levels = 0;
  std::vector<std::vector<int16_t>> bands;  // deepest approximation, then details of levels 1..L
  // The input after NaN and infinity are replaced, before padding, so its length is always the
  // signal's length n.
  std::vector<float> conditioned;
};

// Builds the expected buffer in five steps: condition the samples, normalise them to [0, 1] and
// centre them on their mean, pad to the filter length, run the forward transform, then quantise.
// Dead zoning applies to the detail bands only.
inline Reference reference_bands(const std::vector<float>& signal, const CompressionOptions& options) {
  Reference ref;
  const size_t n = signal.size();
  for (float v : signal) {
    // Maps NaN to 0, +inf to 1 and -inf to 0, and keeps finite values. For example, {NaN, inf,
    // -inf, 2} becomes {0, 1, 0, 2}.
    const float c = std::isnan(v) ? 0.0f : std::isinf(v) ? (v > 0 ? 1.0f : 0.0f) : v;
    ref.conditioned.push_back(c);
    ref.min = std::min(ref.min, c);
    ref.max = std::max(ref.max, c);
  }
  std::vector<float> work(n, 0.0f);
  // A flat signal (range at most 1e-5) leaves `work` all zero with mean 0. For an empty signal max
  // - min is -inf, so this branch is skipped and nothing divides by n.
  if (ref.max - ref.min > 1e-5f) {
    float sum = 0;
    for (size_t i = 0; i < n; ++i) {
      // For {2, 4, 6}, min 2 and max 6 give {0, 0.5, 1}. The mean is 0.5, so `work` becomes {-0.5,
      // 0, 0.5}.
      work[i] = (ref.conditioned[i] - ref.min) * (1.0f / (ref.max - ref.min));
      sum += work[i];
    }
    ref.mean = sum / static_cast<float>(n);
    for (float& x : work) x -= ref.mean;
  }
  const wavelet::Transform transform = transform_of(options.method);
  // Signals shorter than the filter are padded by repeating them periodically. With n = 5 and
  // length 8, work[0], work[1] and work[2] are appended.
  for (size_t i = n; i < transform.filter_length(); ++i) work.push_back(work[i % n]);
  // The level count comes from the unpadded length n, not from the padded `work`.
  ref.levels = pick_levels(n, options.method);
  auto levels = transform.forward(work, ref.levels);
  const float multiplier = options.quant_multiplier.value_or(default_multiplier(options.scale));
  const auto quantised = [&](const std::vector<float>& v) {
    std::vector<int16_t> out(v.size());
    quantise(v, multiplier, out.data());
    return out;
  };
  // The first band is the approximation of the deepest level, which is the last entry the forward
  // transform returns.
  ref.bands.push_back(quantised(levels->back().approx));
  // Details are pushed from level 1 to the deepest, so `bands` keeps the order given on the
  // `bands` field.
  for (const auto& level : *levels) {
    ref.bands.push_back(quantised(level.detail));
    apply_dead_zone(ref.bands.back(), dead_zone_threshold(options.scale, options.cutoff));
  }
  return ref;
}

// What a decoder must output for these bands: inverse transform of the dequantised bands,
// denormalised, cut to n.
inline std::vector<float> reference_reconstruction(const Reference& ref, const CompressionOptions& options,
                                                   size_t n) {
  // This must pick the multiplier by the same rule as `reference_bands`, or the dequantised values
  // come back at the wrong scale.
  const float multiplier = options.quant_multiplier.value_or(default_multiplier(options.scale));
  std::vector<std::vector<float>> values;
  for (const auto& band : ref.bands) {
    values.emplace_back(band.size());
    dequantise(band, multiplier, values.back().data());
  }
  // These spans point into `values`, so `values` must not change before the inverse runs.
  std::vector<std::span<const float>> details(values.begin() + 1, values.end());
  auto signal = transform_of(options.method).inverse(values.front(), details);
  // The inverse may return more than n samples (from padding, or the extra value of an odd 8-tap
  // input). Only the first n are kept.
  std::vector<float> out(signal->begin(), signal->begin() + n);
  // Undoes the normalisation. With mean 0.5, min 2 and max 6, a value of -0.5 becomes (0 * 4) + 2
  // = 2. A flat signal comes back as its minimum.
  for (float& x : out) x = ((x + ref.mean) * (ref.max - ref.min)) + ref.min;
  return out;
}

// Concatenates every coefficient as two little-endian bytes, with no band lengths between bands.
// For example, 300 gives 0x2C, 0x01.
inline std::vector<uint8_t> le_bytes(const std::vector<std::vector<int16_t>>& bands) {
  std::vector<uint8_t> out;
  for (const auto& band : bands) {
    for (int16_t c : band) {
      out.push_back(static_cast<uint8_t>(c));
      // Casting to uint16_t before the shift gives a negative value the high byte of its two's
      // complement. For example, -2 gives 0xFE, 0xFF.
      out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(c) >> 8));
    }
  }
  return out;
}

}  // namespace tidewell::testing
