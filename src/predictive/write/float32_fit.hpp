// Counts converted in float32 arithmetic, as float32 arrays compute counts * gain + offset with
// float32 operands: the product rounded to float32, then the sum. Rounding the product first moves
// a value by up to half the product's spacing, which no gain and offset taken in double reproduce;
// the counts themselves, not only their differences, and the float32 gain and offset must be
// found. The offset is taken to be a short decimal, as recording formats' offsets are.
#pragma once

#include <optional>
#include <vector>

#include "src/predictive/mapping.hpp"

namespace tidewell::predictive {

// The Float32Lattice mapping (step 1) of float32 values whose integers, counted from the middle
// value, are `label`, and that a gain `step` and an `offset` (at label 0) fit in double; none
// when no short decimal offset and float32 gain near those rebuild all but 1/64 of them.
std::optional<Mapping> float32_lattice(const std::vector<double>& value, const std::vector<double>& label, double step,
                                       double offset);

}  // namespace tidewell::predictive
