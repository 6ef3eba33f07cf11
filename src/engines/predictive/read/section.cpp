/*
 * Bridges the container and the predictive decoder: the container's dtype becomes the engine's
 * sample type, and the decoder's errors become faults, so check_section and decode_section differ
 * only in which decoder call they wrap.
 */
#include "src/engines/predictive/read/section.hpp"

#include "src/engines/predictive/read/decode.hpp"

namespace tidewell::predictive {

// The two enumerations list the same types in the same order, the container's from 1.
static_assert(static_cast<uint8_t>(DType::Float32) == 1 && static_cast<uint8_t>(DType::UInt32) == 8);
static_assert(static_cast<uint8_t>(SampleType::Float32) == 0 &&
              static_cast<uint8_t>(SampleType::UInt32) == 7);

SampleType sample_type(DType dtype) {
  // Subtracting one lines the enumerations up as the asserts above require, e.g. Float32 is 1 → 0
  // and UInt32 is 8 → 7.
  return static_cast<SampleType>(static_cast<uint8_t>(dtype) - 1);
}

namespace {

Outcome<void> outcome(std::expected<void, DecodeError> done) {
  if (done) return {};
  switch (done.error()) {
    case DecodeError::Truncated:
      return failure(Fault::Truncated, "predictive stream is cut short");
    case DecodeError::OutOfMemory:
      return failure(Fault::OutOfMemory, "out of memory");
    // Both of these break out of the switch to the Damaged failure, which any value not listed
    // here also reaches.
    case DecodeError::Corrupt:
    case DecodeError::LengthOutOfRange:
      break;
  }
  return failure(Fault::Damaged, "predictive stream is damaged");
}

}  // namespace

Outcome<void> check_section(std::span<const uint8_t> section, DType dtype, uint64_t samples) {
  return outcome(check(section, sample_type(dtype), samples));
}

Outcome<void> decode_section(std::span<const uint8_t> section, DType dtype, uint64_t samples, void* out) {
  return outcome(decode(section, sample_type(dtype), samples, out));
}

}  // namespace tidewell::predictive
