#include "src/analysis.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "src/out_of_memory.hpp"
#include "src/transform.hpp"

namespace tidewell {
namespace {

// A signal whose range is at most this (the float32 nearest to 1e-5) is flat.
constexpr float kFlatRange = std::bit_cast<float>(0x3727C5ACu);

// Non-finite samples are replaced (+inf by 1, -inf and NaN by 0); the rest is scaled into 0..1
// and centred. A flat signal becomes all zeros with mean 0.
Result<std::vector<float>> normalise(const float* samples, size_t n, Normalisation& stats) {
  std::vector<float> work(n);
  // Independent lanes let the min/max search run several samples per step; the conditioned
  // values are finite, so the order of comparisons cannot change the result.
  constexpr size_t kLanes = 8;
  std::array<float, kLanes> lo, hi;
  lo.fill(std::numeric_limits<float>::infinity());
  hi.fill(-std::numeric_limits<float>::infinity());
  for (size_t i = 0; i < n; ++i) {
    const float v = samples[i];
    const float c = std::isfinite(v) ? v : (v == std::numeric_limits<float>::infinity() ? 1.0f : 0.0f);
    work[i] = c;
    lo[i % kLanes] = c < lo[i % kLanes] ? c : lo[i % kLanes];
    hi[i % kLanes] = c > hi[i % kLanes] ? c : hi[i % kLanes];
  }
  stats.min = *std::min_element(lo.begin(), lo.end());
  stats.max = *std::max_element(hi.begin(), hi.end());
  stats.mean = 0.0f;
  const float range = stats.max - stats.min;
  if (!std::isfinite(range)) {
    // The reader refuses non-finite header statistics, so such a buffer could never be decoded.
    return std::unexpected(TidewellError::unsupported_configuration(
        "Signal range from " + float_text(stats.min) + " to " + float_text(stats.max) + " overflows float32"));
  }
  if (range > kFlatRange) {
    const float r = 1.0f / range;
    float sum = 0.0f;  // one accumulator in index order, so the mean is reproducible bit for bit
    for (float& x : work) {
      x = (x - stats.min) * r;
      sum += x;
    }
    stats.mean = sum / static_cast<float>(n);
    for (float& x : work) x -= stats.mean;
  } else {
    std::fill(work.begin(), work.end(), 0.0f);
  }
  return work;
}

}  // namespace

uint8_t pick_levels(size_t n, Method method) {
  if (n < 20) return 1;
  if (n < 40) return 2;
  if (n < 60) return 3;
  if (n < 80) return 4;
  const size_t q = n / transform_of(method).filter_length();
  const int log2_q = static_cast<int>(std::bit_width(q)) - 1;
  return static_cast<uint8_t>(std::clamp(log2_q, int{kMinLevels}, int{kMaxWrittenLevels}));
}

Result<Analysis> analyse(const float* samples, size_t n, Method method, uint8_t levels) {
  return catch_out_of_memory(TidewellError::out_of_memory(n), [&]() -> Result<Analysis> {
    Analysis analysis;
    auto work = normalise(samples, n, analysis.normalisation);
    if (!work) return std::unexpected(work.error());
    const wavelet::Transform transform = transform_of(method);
    const size_t filter_length = transform.filter_length();
    if (n < filter_length) {
      // Repeat the signal periodically from its start up to the filter length.
      work->resize(filter_length);
      for (size_t i = n; i < filter_length; ++i) (*work)[i] = (*work)[i - n];
    }
    auto level_list = transform.forward(*work, levels);
    if (!level_list) return std::unexpected(TidewellError::transform_failed(std::move(level_list.error())));
    analysis.levels = std::move(*level_list);
    return analysis;
  });
}

}  // namespace tidewell
