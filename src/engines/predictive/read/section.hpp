// The predictive engine's frames, read side: the section is one predictive stream of the chunk's
// samples in the container's element type, which the frame's sample count and the header's dtype
// complete (the stream records neither).
#pragma once

#include <cstdint>
#include <span>

#include "src/common/fault.hpp"
#include "src/chunk/element.hpp"
#include "src/engines/predictive/sample_type.hpp"

namespace tidewell::predictive {

// The engine's type of a container element type.
SampleType sample_type(DType dtype);

// Checks the untrusted `section` as far as it can be without decoding: afterwards `samples`
// elements are justified by its bytes (a stream cannot code more values than its rANS words allow).
Outcome<void> check_section(std::span<const uint8_t> section, DType dtype, uint64_t samples);

// Decodes a checked `section` into `out`, `samples` elements of `dtype`.
Outcome<void> decode_section(std::span<const uint8_t> section, DType dtype, uint64_t samples, void* out);

}  // namespace tidewell::predictive
