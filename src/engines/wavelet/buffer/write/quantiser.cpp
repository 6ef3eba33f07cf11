#include "src/engines/wavelet/buffer/write/quantiser.hpp"

#include "src/common/out_of_memory.hpp"

namespace tidewell {

uint16_t dead_zone_threshold(uint8_t scale, Cutoff cutoff) {
  const uint16_t base = scale <= 7 ? 0 : scale <= 9 ? 1 : scale <= 11 ? 2 : 3;
  const uint16_t factor = cutoff == Cutoff::Medium ? 3 : cutoff == Cutoff::High ? 7 : 1;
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

BufferResult<BandList> quantise_bands(const Analysis& analysis, float multiplier, uint8_t scale, Cutoff cutoff) {
  return catch_out_of_memory(BufferError::out_of_memory(analysis.packed.size()), [&]() -> BufferResult<BandList> {
    BandList bands;
    bands.reserve(analysis.lengths.size() + 1);
    const auto add_band = [&](std::span<const float> values) {
      quantise(values, multiplier, bands.emplace_back(values.size()).data());
    };
    add_band(analysis.approx());
    const uint16_t threshold = dead_zone_threshold(scale, cutoff);
    for (size_t level = 1; level <= analysis.lengths.size(); ++level) {
      add_band(analysis.detail(level));
      apply_dead_zone(bands.back(), threshold);
    }
    return bands;
  });
}

}  // namespace tidewell
