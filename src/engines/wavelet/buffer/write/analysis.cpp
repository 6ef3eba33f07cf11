#include "src/engines/wavelet/buffer/write/analysis.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "src/common/out_of_memory.hpp"
#include "src/engines/wavelet/buffer/method_transform.hpp"

namespace tidewell {
namespace {

// A signal whose range is at most this (the float32 nearest to 1e-5) is flat.
constexpr float kFlatRange = std::bit_cast<float>(0x3727C5ACu);

// Non-finite samples are replaced (+inf by 1, -inf and NaN by 0).
float condition(float v) {
  return std::isfinite(v) ? v : (v == std::numeric_limits<float>::infinity() ? 1.0f : 0.0f);
}

// Non-finite samples are replaced; the rest is scaled into 0..1 and centred, into the first n
// slots of `work`. A flat signal becomes all zeros with mean 0.
BufferResult<void> normalise(const float* samples, size_t n, Normalisation& stats, std::span<float> work) {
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
    return std::unexpected(BufferError::unsupported_configuration(
        "Signal range from " + float_text(stats.min) + " to " + float_text(stats.max) + " overflows float32"));
  }
  const std::span<float> signal = work.first(n);
  if (range > kFlatRange) {
    const float r = 1.0f / range;
    float sum = 0.0f;  // one accumulator in index order, so the mean is reproducible bit for bit
    for (float& x : signal) {
      x = (x - stats.min) * r;
      sum += x;
    }
    stats.mean = sum / static_cast<float>(n);
    for (float& x : signal) x -= stats.mean;
  } else {
    std::fill(signal.begin(), signal.end(), 0.0f);
  }
  return {};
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

std::span<const float> Analysis::approx() const { return std::span(packed).first(lengths.back().approx); }

std::span<const float> Analysis::detail(size_t level) const {
  size_t end = packed.size();
  for (size_t k = 0; k < level; ++k) end -= lengths[k].detail;
  return std::span(packed).subspan(end, lengths[level - 1].detail);
}

BufferResult<Analysis> analyse(const float* samples, size_t n, Method method, uint8_t levels) {
  return catch_out_of_memory(BufferError::out_of_memory(n), [&]() -> BufferResult<Analysis> {
    Analysis analysis;
    const wavelet::Transform transform = transform_of(method);
    // A signal shorter than the filter is extended to its length.
    const size_t m = std::max(n, transform.filter_length());
    // The signal, its levels and their bands all live in one buffer; the peak is that buffer and
    // one detail band of level 1 on the way to its place.
    analysis.packed.resize(transform.packed_length(m, levels));
    auto normalised = normalise(samples, n, analysis.normalisation, analysis.packed);
    if (!normalised) return std::unexpected(normalised.error());
    // Repeat the signal periodically from its start up to the filter length.
    for (size_t i = n; i < m; ++i) analysis.packed[i] = analysis.packed[i - n];
    wavelet::FloatBuffer scratch(transform.band_lengths(m).detail);
    auto done = transform.forward_packed(analysis.packed, m, levels, scratch);
    if (!done) {
    // pick_levels keeps every level within what the transform takes: only memory can fail here.
    const Fault fault = done.error().fault == Fault::OutOfMemory ? Fault::OutOfMemory : Fault::Internal;
    return std::unexpected(BufferError::transform_failed(std::move(done.error().message), fault));
  }
    for (uint8_t k = 0; k < levels; ++k) {
      analysis.lengths.push_back(transform.band_lengths(k == 0 ? m : analysis.lengths.back().approx));
    }
    return analysis;
  });
}

}  // namespace tidewell
