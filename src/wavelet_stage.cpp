#include "src/wavelet_stage.hpp"

#include <algorithm>
#include <bit>

#include "src/options.hpp"

namespace tidewell {

uint8_t pick_levels(size_t n, uint8_t method) {
  if (n < 20) return 1;
  if (n < 40) return 2;
  if (n < 60) return 3;
  if (n < 80) return 4;
  const size_t q = n / wavelet::Transform(family_of(method)).filter_length();
  const int log2_q = static_cast<int>(std::bit_width(q)) - 1;
  return static_cast<uint8_t>(std::clamp(log2_q, 1, 8));
}

uint16_t dead_zone_threshold(uint8_t scale, uint8_t cutoff) {
  const uint16_t base = scale <= 7 ? 0 : scale <= 9 ? 1 : scale <= 11 ? 2 : 3;
  const uint16_t factor = cutoff == kMedium ? 3 : cutoff == kHigh ? 7 : 1;
  return static_cast<uint16_t>(base * factor);
}

void quantise(std::span<const float> values, float multiplier, int16_t* out) {
  // Branch-free so the loop vectorises: clamp first (a NaN fails the first comparison and
  // saturates high; anything rounding beyond 16 bits lands on the bound), then truncate and
  // round the fraction half away from zero. Below 2^15 the fraction c - i is exact.
  for (size_t i = 0; i < values.size(); ++i) {
    const float p = values[i] * multiplier;
    float c = p < 32767.5f ? p : 32767.0f;
    c = c > -32768.5f ? c : -32768.0f;
    int32_t r = static_cast<int32_t>(c);
    const float fraction = c - static_cast<float>(r);
    r += static_cast<int32_t>(fraction >= 0.5f) - static_cast<int32_t>(fraction <= -0.5f);
    out[i] = static_cast<int16_t>(r);
  }
}

void apply_dead_zone(std::span<int16_t> detail, uint16_t threshold) {
  if (threshold == 0) return;
  for (int16_t& q : detail) {
    const uint16_t magnitude = static_cast<uint16_t>(q < 0 ? -static_cast<int32_t>(q) : q);
    q = magnitude < threshold ? int16_t{0} : q;  // a select, not a branch, so the loop vectorises
  }
}

void dequantise(std::span<const int16_t> coefficients, float step, float* out) {
  const float inv = 1.0f / step;
  for (size_t i = 0; i < coefficients.size(); ++i) out[i] = static_cast<float>(coefficients[i]) * inv;
}

}  // namespace tidewell
