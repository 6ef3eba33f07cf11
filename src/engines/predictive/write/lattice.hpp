// Finds the exact integer structure most recorded samples have: every float a multiple of one
// power of two (fixed point, as PCM stored in floats), or an integer times a gain or over a
// divisor, plus an offset where needed (ADC counts converted to physical units, such as
// (counts - 1024) / 200.0, or counts * 3.3 / 65535 + 1.65 rounded to float32, or decimals);
// integers sharing a step and an offset (16-bit audio in a 32-bit file). Coding those integers
// beats coding the samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "src/engines/predictive/mapping.hpp"

namespace tidewell::predictive {

struct Lattice {
  Mapping mapping;  // with step 1: a lattice value's integer rebuilds it bit for bit
  uint32_t width;   // bits of the largest integer, in magnitude
  double spacing;   // the distance between neighbouring lattice values
};

// Floats: the coarsest lattice found holding all but at most n / 64 of the values (the rest
// become exceptions), the narrowest of equals; all values finite. Integers: the largest step and its offset
// holding every value, when the step is above 1.
template <class T>
std::optional<Lattice> find_lattice(const T* x, size_t n);

// A spacing no lattice of the values exceeds, from a few thousand of them; cheap.
template <class T>
double lattice_spacing_bound(const T* x, size_t n);

}  // namespace tidewell::predictive
