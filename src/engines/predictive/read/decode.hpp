// The predictive engine's reading side: a stream (write/encode.hpp) back to samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "src/common/decode_error.hpp"
#include "src/engines/predictive/mapping.hpp"
#include "src/engines/predictive/sample_type.hpp"

namespace tidewell::predictive {

// Decodes the n samples of `type` that `stream` holds into `out` (n * sample_size(type) bytes,
// native byte order). Any bytes are safe: the reader never reads outside `stream`, refuses an n
// that the stream's bytes cannot code (format.hpp's max_values) before sizing anything by it,
// and fails with Truncated, Corrupt or LengthOutOfRange (n above kMaxSamples) or OutOfMemory;
// after a failure `out` holds unspecified samples.
std::expected<void, DecodeError> decode(std::span<const uint8_t> stream, SampleType type, size_t n, void* out);

// The fields decode() reads before its first sample, checked as it checks them, decoding and
// allocating nothing: a stream that passes can be given n samples' worth of memory.
std::expected<void, DecodeError> check(std::span<const uint8_t> stream, SampleType type, size_t n);

// How the samples of a stream of `type` map to the integers it codes: its first fields, checked
// as decode checks them.
std::expected<Mapping, DecodeError> mapping_of(std::span<const uint8_t> stream, SampleType type);

}  // namespace tidewell::predictive
