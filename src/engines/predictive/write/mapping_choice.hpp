// The encoder's choice of how samples become the integer sequence (mapping.hpp), and the values
// of that sequence.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "src/engines/predictive/mapping.hpp"

namespace tidewell::predictive {

// The mapping that codes x[0..n) within max_error (0: bit for bit) in the fewest bits, as far as
// can be told without coding: the integers of an integer type; for floats, a lattice the values
// lie on (lattice.hpp) where its integers quantised by an odd step are as coarse as the bound
// allows, the values quantised by twice the bound otherwise, and the ordered bits when neither
// can be exact.
template <class T>
Mapping choose_mapping(const T* x, size_t n, double max_error);

// The mapping that codes x[0..n) bit for bit.
template <class T>
Mapping lossless_mapping(const T* x, size_t n);

inline int64_t floor_divide(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-(a + 1)) / b) - 1; }

// x rounded to the nearest integer, ties to even, without a library call (below 2^52 in
// magnitude, adding and subtracting 1.5 * 2^52 leaves no fraction bits; above, x is whole), held
// within +-2^62 so that it converts to int64 whatever a misfit holds (NaN, which a misfit's
// infinite quotient times zero gives, becomes 0: the sample is then checked and stored whole).
inline int64_t round_even(double x) {
  constexpr double kMagic = 0x1.8p52;
  const double rounded = std::fabs(x) < 0x1p52 ? (x + kMagic) - kMagic : x;
  if (std::isnan(rounded)) return 0;
  return static_cast<int64_t>(std::clamp(rounded, -0x1p62, 0x1p62));
}

// The value of sample x in the sequence; the mapping was chosen for x, so nothing overflows.
// Quotients are products with the reciprocal (the loop keeps it; a division per sample is slow):
// off by an ulp, they can only move a sample that lies half way between two values to the other,
// just as far from it.
template <class T>
int64_t value_of(const Mapping& m, T x) {
  if constexpr (std::is_floating_point_v<T>) {
    switch (m.representation) {
      case Representation::Quantised:
        return round_even(static_cast<double>(x) * (1 / m.factor));
      case Representation::ScaledMultiply:
      case Representation::ScaledDivide: {
        const double c = static_cast<double>(x) * (m.representation == Representation::ScaledMultiply ? 1 / m.factor : m.factor);
        const int64_t count = round_even(c);
        return floor_divide(count + static_cast<int64_t>(m.step / 2), static_cast<int64_t>(m.step));
      }
      case Representation::FloatLattice:
      case Representation::Float32Lattice: {
        const int64_t count = round_even((static_cast<double>(x) - m.offset) * (1 / m.factor));
        return floor_divide(count + static_cast<int64_t>(m.step / 2), static_cast<int64_t>(m.step));
      }
      case Representation::OrderedBits:
        if constexpr (std::is_same_v<T, float>) {
          return ordered(std::bit_cast<int32_t>(x));
        } else {
          return ordered(std::bit_cast<int64_t>(x));
        }
      case Representation::Integers:
      case Representation::IntegerLattice:
        break;
    }
    return 0;
  } else {
    const int64_t lifted = static_cast<int64_t>(x) - static_cast<int64_t>(m.offset) + static_cast<int64_t>(m.step / 2);
    return floor_divide(lifted, static_cast<int64_t>(m.step));
  }
}

}  // namespace tidewell::predictive
