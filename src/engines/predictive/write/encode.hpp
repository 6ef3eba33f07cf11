// The predictive engine's writing side: samples of any supported type to a stream that decodes
// to within a bound of them (read/decode.hpp reads it back).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "src/engines/predictive/sample_type.hpp"

namespace tidewell::predictive {

enum class EncodeError : uint8_t {
  InvalidBound,  // max_error negative or NaN
  NonFinite,     // a float sample that is NaN or infinite
  TooLong,       // more than kMaxSamples samples
  OutOfMemory,
};

// Codes n samples of `type` (native byte order) so that every decoded sample is within
// max_error of its input in the type's own arithmetic: for floats |decoded - x| <= max_error both
// in double and in T (the bound rounded to T, as NumPy compares), and bit for bit when max_error
// is 0; for integer types max_error is in counts and any bound below 1 is lossless. A sample that
// rounding would take past the bound is stored whole.
std::expected<std::vector<uint8_t>, EncodeError> encode(const void* samples, SampleType type, size_t n,
                                                       double max_error);

}  // namespace tidewell::predictive
