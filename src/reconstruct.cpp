/*
 * Rebuilds a signal from a flat band list of 16-bit coefficients. It dequantises them into one
 * float buffer and releases the integer input, then views that buffer as the approximation band
 * followed by each level's detail band. It runs the method's inverse transform on those views,
 * maps the output back through the normalisation and trims it to the requested sample count. All
 * of this runs inside catch_out_of_memory, so an allocation failure anywhere becomes an
 * OutOfMemory error carrying sizes.total.
 */
#include "src/reconstruct.hpp"

#include <string>

#include "src/out_of_memory.hpp"
#include "src/transform.hpp"

namespace tidewell {

void dequantise(std::span<const int16_t> coefficients, float multiplier, float* out) {
  const float inv = 1.0f / multiplier;
  // `out` must have room for coefficients.size() floats; nothing here checks it.
  for (size_t i = 0; i < coefficients.size(); ++i) out[i] = static_cast<float>(coefficients[i]) * inv;
}

Result<std::vector<float>> reconstruct(std::vector<int16_t> flat, const BandSizes& sizes, Method method,
                                       float multiplier, const Normalisation& normalisation, uint32_t samples) {
  return catch_out_of_memory(TidewellError::out_of_memory(sizes.total), [&]() -> Result<std::vector<float>> {
    std::vector<float> values(sizes.total);
    // `flat` must hold at least sizes.total values; any values past that are ignored.
    dequantise(std::span(flat).first(sizes.total), multiplier, values.data());
    flat = std::vector<int16_t>();  // frees it; assigning {} would clear it and keep the storage
    const std::span<const float> all(values);
    // The approximation band belongs to the deepest (last) level and sits first in `values`;
    // sizes.levels must not be empty.
    const size_t approx_length = sizes.levels.back().approx;
    std::vector<std::span<const float>> details;
    // Detail bands follow the approximation in level order: with approx 10 and details 10 and 20,
    // they are values [10,20) and [20,40).
    size_t offset = approx_length;
    for (const auto& level : sizes.levels) {
      details.push_back(all.subspan(offset, level.detail));
      offset += level.detail;
    }
    auto signal = transform_of(method).inverse(all.first(approx_length), details);
    if (!signal) return std::unexpected(TidewellError::transform_failed(std::move(signal.error())));
    // Only a short output is an error; a longer one is cut down to `samples` after mapping.
    if (signal->size() < samples) {
      return std::unexpected(TidewellError::decompression_failed("Reconstruction holds " + std::to_string(signal->size()) +
                                                                 " samples but " + std::to_string(samples) +
                                                                 " are needed"));
    }
    const float range = normalisation.max - normalisation.min;
    // Example: min -2, max 2, mean 0 gives range 4, so 0.5 maps to (0.5 + 0) * 4 - 2 = 0. When min
    // equals max, every value becomes min.
    for (float& x : *signal) x = ((x + normalisation.mean) * range) + normalisation.min;
    signal->resize(samples);
    return std::move(*signal);
  });
}

}  // namespace tidewell
