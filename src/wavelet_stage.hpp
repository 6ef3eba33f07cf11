// Between float signals and 16-bit bands: level choice, quantiser, dead zone, dequantiser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "wavelet/wavelet.hpp"

namespace tidewell {

// Decomposition levels for n input samples (1 <= n <= 2^31 - 1): 1 to 8.
uint8_t pick_levels(size_t n, uint8_t method);

inline wavelet::Family family_of(uint8_t method) { return static_cast<wavelet::Family>(method); }

// 2^scale as a float: the multiplier when the options give none.
inline float default_multiplier(uint8_t scale) { return static_cast<float>(uint32_t{1} << scale); }

// Detail coefficients whose magnitude is below this become zero.
uint16_t dead_zone_threshold(uint8_t scale, uint8_t cutoff);

// Rounds v * multiplier half away from zero and saturates to 16 bits; NaN becomes 32767.
void quantise(std::span<const float> values, float multiplier, int16_t* out);

// -32768 has magnitude 32768 and is never zeroed.
void apply_dead_zone(std::span<int16_t> detail, uint16_t threshold);

// Multiplies by the reciprocal of step (one division per call): q -> q * (1 / step).
void dequantise(std::span<const int16_t> coefficients, float step, float* out);

}  // namespace tidewell
