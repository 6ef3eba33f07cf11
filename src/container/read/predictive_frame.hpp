// The predictive engine's frames, read side: the section is one predictive stream of the chunk's
// samples in the container's element type, which the frame's sample count and the header's dtype
// complete (the stream records neither).
#pragma once

#include <cstdint>
#include <span>

#include "src/common/fault.hpp"
#include "src/container/container_format.hpp"
#include "src/predictive/sample_type.hpp"

namespace tidewell::container {

// The engine's type of a container element type.
predictive::SampleType sample_type(DType dtype);

// Checks the untrusted `section` as far as it can be without decoding: afterwards `samples`
// elements are justified by its bytes (a stream cannot code more values than its rANS words allow).
Outcome<void> check_predictive(std::span<const uint8_t> section, DType dtype, uint64_t samples);

// Decodes a checked `section` into `out`, `samples` elements of `dtype`.
Outcome<void> decode_predictive(std::span<const uint8_t> section, DType dtype, uint64_t samples, void* out);

}  // namespace tidewell::container
