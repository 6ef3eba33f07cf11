// The lattice float values lie on, estimated from the values themselves: counts times a gain or
// over a divisor (in float32, or in double then rounded), or with an offset in double then
// rounded. Each value of a float type stands for every real that rounds to it; the step is
// found as a greatest common divisor of the differences between distinct values within that
// tolerance, and then the step and offset that put every probed value's integer inside its own
// interval. lattice.cpp checks each candidate bit for bit.
#pragma once

#include <cstddef>
#include <vector>

#include "src/engines/predictive/mapping.hpp"

namespace tidewell::predictive {

// Mappings (step 1) that may rebuild the values, likeliest first: those without an offset (in the
// scaled representations, which earlier readers read) before FloatLattice. None when the probed
// values lie on no lattice.
template <class T>
std::vector<Mapping> lattice_candidates(const T* x, size_t n);

}  // namespace tidewell::predictive
