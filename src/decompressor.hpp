// The read side of the codec: a compressed buffer (untrusted bytes) -> float32 samples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "src/errors.hpp"

namespace tidewell {

// Header checks, then decompress_core; bytes after the payload are ignored.
Result<std::vector<float>> decompress(std::span<const uint8_t> data);

// `payload` is exactly the header's payload_len bytes; `step` is the dequantisation step.
Result<std::vector<float>> decompress_core(std::span<const uint8_t> payload, uint8_t method, uint8_t levels,
                                           uint32_t samples, uint8_t coder, float min, float max, float mean,
                                           float step);

// The most coefficients a payload of `bytes` bytes could carry with `coder`, so that a header
// claiming more is refused before anything is sized from it. Generous on purpose: refusing a
// legitimate buffer would be a defect, a margin costs nothing.
uint64_t coefficient_capacity(uint8_t coder, uint64_t bytes);

// The stages after entropy decoding: dequantise with `step`, inverse transform, undo the
// normalisation and cut to `samples`. `bands` is the band list (approximation of the deepest
// level, then details of levels 1..L); encoders call this to see exactly what a reader will.
Result<std::vector<float>> reconstruct(std::span<const std::span<const int16_t>> bands, uint8_t method,
                                       uint32_t samples, float min, float max, float mean, float step);

}  // namespace tidewell
