// The reading side of the context model (stream layout in cmodel.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "src/engines/wavelet/buffer/coefficients.hpp"
#include "src/engines/wavelet/buffer/errors.hpp"

namespace tidewell {

// Returns one band per expected length, each exactly that long, or the first decoding error.
std::expected<std::vector<std::vector<int16_t>>, DecodeError> decode_coeffs(std::span<const uint8_t> stream,
                                                                           std::span<const size_t> lengths);

// The same bands back to back in one sequence, as the pipeline wants them: no band is copied.
std::expected<Coefficients, DecodeError> decode_coeffs_flat(std::span<const uint8_t> stream,
                                                            std::span<const size_t> lengths);

}  // namespace tidewell
