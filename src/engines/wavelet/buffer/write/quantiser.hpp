// The write side's second stage: the transform's float bands to the 16-bit band list, with the
// dead zone on the detail bands.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "src/engines/wavelet/buffer/write/analysis.hpp"
#include "src/engines/wavelet/buffer/errors.hpp"
#include "src/engines/wavelet/buffer/write/options.hpp"
#include "src/engines/wavelet/coders/coder_table.hpp"

namespace tidewell {

// Detail coefficients whose magnitude is below this become zero.
uint16_t dead_zone_threshold(uint8_t scale, Cutoff cutoff);

// Rounds v * multiplier half away from zero and saturates to 16 bits; NaN becomes 32767.
void quantise(std::span<const float> values, float multiplier, int16_t* out);

// -32768 has magnitude 32768 and is never zeroed.
void apply_dead_zone(std::span<int16_t> detail, uint16_t threshold);

// The band list of an analysis, every band quantised with `multiplier` and the detail bands
// thresholded by the dead zone of `scale` and `cutoff`. Fails only with OutOfMemory (carrying the
// number of coefficients).
BufferResult<BandList> quantise_bands(const Analysis& analysis, float multiplier, uint8_t scale, Cutoff cutoff);

}  // namespace tidewell
