// A block's linear predictor and the arithmetic that defines its prediction on both sides.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "src/engines/predictive/format.hpp"

namespace tidewell::predictive {

// Bits of the magnitudes: the smallest w with -2^w <= y[i] < 2^w for every i. The bits are
// gathered first, so that the loop vectorises.
inline uint32_t width_of(const int64_t* y, size_t count) {
  uint64_t bits = 0;
  for (size_t i = 0; i < count; ++i) bits |= static_cast<uint64_t>(y[i] < 0 ? ~y[i] : y[i]);
  return static_cast<uint32_t>(std::bit_width(bits));
}

struct Predictor {
  uint32_t order = 0;
  uint32_t precision = 1;  // bits of each stored coefficient, sign included
  uint32_t shift = 0;
  std::array<int32_t, kMaxOrder> coef{};  // coef[j - 1] weighs y[t - j]

  // The sum of the coefficients' magnitudes (each below 2^19, at most 32 of them).
  uint64_t weight() const {
    uint64_t sum = 0;
    for (uint32_t j = 0; j < order; ++j) sum += static_cast<uint64_t>(coef[j] < 0 ? -int64_t{coef[j]} : coef[j]);
    return sum;
  }
};

// The prediction of y[0] from y[-1] .. y[-order]: the sum modulo 2^64, shifted arithmetically.
// This is the definition; faster evaluations must agree with it wherever they are used.
inline int64_t predict(const Predictor& p, const int64_t* y) {
  uint64_t sum = 0;
  for (uint32_t j = 1; j <= p.order; ++j) {
    sum += static_cast<uint64_t>(int64_t{p.coef[j - 1]}) * static_cast<uint64_t>(y[-static_cast<int64_t>(j)]);
  }
  return static_cast<int64_t>(sum) >> p.shift;
}

// True when every partial sum of the prediction is an integer of magnitude at most 2^53 for
// values -2^width <= y < 2^width, so that double arithmetic computes it exactly.
inline bool exact_in_double(const Predictor& p, uint32_t width) {
  return width <= kExactDoubleBits && p.weight() <= (uint64_t{1} << (kExactDoubleBits - width));
}

}  // namespace tidewell::predictive
