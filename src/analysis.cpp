#include "src/analysis.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "src/out_of_memory.hpp"
#include "src/transform.hpp"

namespace tidewell {
namespace {

// A signal whose range is at most this (the float32 nearest to 1e-5) is flat.
constexpr float kFlatRange = std::bit_cast<float>(0x3727C5ACu);

// Non-finite samples are replaced (+inf by 1, -inf and NaN by 0).
float condition(float v) {
  return std::isfinite(v) ? v : (v == std::numeric_limits<float>::infinity() ? 1.0f : 0.0f);
}

// Non-finite samples are replaced; the rest is scaled into 0..1 and centred. A flat signal
// becomes all zeros with mean 0.
Result<std::vector<float>> normalise(const float* samples, size_t n, Normalisation& stats) {
  std::vector<float> work(n);
  // Eight independent lanes (sample i in lane i % 8) let the min/max search run several samples
  // per step; the lanes meet in lane order at the end. The lanes fix the order of comparisons,
  // which matters only for a signal holding both zeros, +0 and -0, at an extreme.
  constexpr size_t kLanes = 8;
  std::array<float, kLanes> lo, hi;
  lo.fill(std::numeric_limits<float>::infinity());
  hi.fill(-std::numeric_limits<float>::infinity());
  size_t i = 0;
#if defined(__SSE2__)
  {
    // The same lanes, four to a register: min_ps(c, lo) is exactly c < lo ? c : lo.
    const __m128 inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 lo4[2] = {inf, inf};
    __m128 hi4[2] = {_mm_set1_ps(-std::numeric_limits<float>::infinity()), _mm_set1_ps(-std::numeric_limits<float>::infinity())};
    for (; i + kLanes <= n; i += kLanes) {
      for (size_t h = 0; h < 2; ++h) {
        const __m128 v = _mm_loadu_ps(samples + i + 4 * h);
        const __m128 finite = _mm_cmplt_ps(_mm_and_ps(v, magnitude), inf);  // false for NaN
        const __m128 c = _mm_or_ps(_mm_and_ps(finite, v), _mm_and_ps(_mm_cmpeq_ps(v, inf), one));
        _mm_storeu_ps(work.data() + i + 4 * h, c);
        lo4[h] = _mm_min_ps(c, lo4[h]);
        hi4[h] = _mm_max_ps(c, hi4[h]);
      }
    }
    for (size_t h = 0; h < 2; ++h) {
      _mm_storeu_ps(lo.data() + 4 * h, lo4[h]);
      _mm_storeu_ps(hi.data() + 4 * h, hi4[h]);
    }
  }
#endif
  for (; i < n; ++i) {
    const float c = condition(samples[i]);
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
    // One level at a time, so that each input is released as soon as the level it feeds exists:
    // the signal after level 1, each approximation but the deepest after the next level. The
    // peak stays near twice the signal's bytes instead of three times.
    std::vector<float> input = std::move(*work);
    analysis.levels.reserve(levels);
    for (uint8_t k = 0; k < levels; ++k) {
      auto level = transform.forward(input, 1);
      if (!level) return std::unexpected(TidewellError::transform_failed(std::move(level.error())));
      input = std::move(level->front().approx);
      analysis.levels.push_back(wavelet::Level{{}, std::move(level->front().detail)});
    }
    analysis.levels.back().approx = std::move(input);
    return analysis;
  });
}

}  // namespace tidewell
