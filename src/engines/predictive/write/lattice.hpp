// Finds the exact integer structure most recorded floats have: every value a multiple of one
// power of two (fixed point, as PCM stored in floats), or every value an integer times a gain
// or over a divisor in the type's arithmetic (ADC counts converted to physical units, such as
// (counts - 1024) / 200.0). Coding those integers beats coding the floats' bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "src/engines/predictive/mapping.hpp"

namespace tidewell::predictive {

struct Lattice {
  Representation representation;  // ScaledMultiply or ScaledDivide
  double factor;                  // the gain or the divisor
  uint32_t width;                 // bits of the largest integer, in magnitude
  double spacing;                 // the distance between neighbouring lattice values
};

// The lattice holding all but at most n / 64 of the values (the rest become exceptions), the
// narrowest when several do; float and double only, all values finite.
template <class T>
std::optional<Lattice> find_lattice(const T* x, size_t n);

// A spacing no lattice of the values exceeds, from a few thousand of them; cheap.
template <class T>
double lattice_spacing_bound(const T* x, size_t n);

}  // namespace tidewell::predictive
