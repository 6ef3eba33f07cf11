// Counts converted as arrays compute counts * gain + offset in the samples' own type: the product
// rounded, then the sum (in float32 for float32 arrays). Rounding the product first moves a value
// by up to half the product's spacing, which no gain and offset fitted over the values reproduce;
// the counts themselves, not only their differences, and the gain and offset of the type must be
// found. The offset is taken to be a short decimal, as recording formats' offsets are.
#pragma once

#include <optional>
#include <vector>

#include "src/engines/predictive/mapping.hpp"

namespace tidewell::predictive {

// The mapping (step 1: Float32Lattice for float, FloatLattice for double) of values of T whose
// integers, counted from the middle value, are `label`, and that a gain `step` and an `offset`
// (at label 0) fit; none when no short decimal offset and gain of T near those rebuild all but
// 1/64 of them.
template <class T>
std::optional<Mapping> counts_lattice(const std::vector<double>& value, const std::vector<double>& label, double step,
                                      double offset);

}  // namespace tidewell::predictive
