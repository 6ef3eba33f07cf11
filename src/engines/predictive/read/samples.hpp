// The last step of decoding: the sequence's values to samples, as mapping.hpp defines them, one
// loop per representation so that the loops stay free of its switch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/engines/predictive/mapping.hpp"
#include "src/engines/predictive/sample_type.hpp"

namespace tidewell::predictive {

// out[i] = the sample of y[i] for i in [0, count); `out` points to samples of `type`.
void write_samples(const Mapping& m, SampleType type, const int64_t* y, size_t count, void* out);

}  // namespace tidewell::predictive
