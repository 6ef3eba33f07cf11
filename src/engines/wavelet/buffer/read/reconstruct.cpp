/*
 * Turns coefficients back into samples. Both reconstruct overloads run the same steps: dequantise
 * into a float buffer, then call rebuild. rebuild cuts that buffer into the approximation band and
 * the detail bands, runs the inverse transform, and denormalises the first `samples` outputs in
 * place. The owning overload frees `flat` early and moves the transform's output vector out as the
 * result. The buffered overload reuses the caller's buffers and returns a view into
 * buffers.inverse.output. In both overloads, memory exhaustion becomes OutOfMemory carrying
 * sizes.total.
 */
#include "src/engines/wavelet/buffer/read/reconstruct.hpp"

#include <string>

#include "src/common/out_of_memory.hpp"
#include "src/engines/wavelet/buffer/method_transform.hpp"

namespace tidewell {
namespace {

// The inverse transform of the dequantised band list (which it works in), denormalised: the
// first `samples` values of `buffers.output`.
BufferResult<std::span<float>> rebuild(std::span<float> values, const BandSizes& sizes, Method method,
                                 const Normalisation& normalisation, uint32_t samples,
                                 wavelet::InverseBuffers& buffers) {
  // The approximation band comes first, then each detail band in the order of sizes.levels. For
  // example, an approximation of 5 followed by details of 20 and 10 gives detail spans 5..25 and
  // 25..35.
  const size_t approx_length = sizes.levels.back().approx;
  std::vector<std::span<float>> details;
  size_t offset = approx_length;
  for (const auto& level : sizes.levels) {
    details.push_back(values.subspan(offset, level.detail));
    offset += level.detail;
  }
  // The bands are views into `values`, not copies; the result lands in `buffers`.
  auto signal = transform_of(method).inverse(values.first(approx_length), details, buffers);
  if (!signal) {
    // Band lengths the inverse refuses came from a header no writer made.
    const Fault fault = signal.error().fault == Fault::OutOfMemory ? Fault::OutOfMemory : Fault::Damaged;
    return std::unexpected(BufferError::transform_failed(std::move(signal.error().message), fault));
  }
  // A longer reconstruction is cut to `samples` below; only a shorter one fails.
  if (signal->size() < samples) {
    return std::unexpected(BufferError::decompression_failed("Reconstruction holds " + std::to_string(signal->size()) +
                                                               " samples but " + std::to_string(samples) +
                                                               " are needed"));
  }
  // For example, min 2, max 6 and mean 0.1 map x = 0.4 to (0.5 × 4) + 2 = 4. When the range is 0,
  // every value becomes min.
  const float range = normalisation.max - normalisation.min;
  const std::span<float> kept = signal->first(samples);
  for (float& x : kept) x = ((x + normalisation.mean) * range) + normalisation.min;
  return kept;
}

}  // namespace

void dequantise(std::span<const int16_t> coefficients, float multiplier, float* out) {
  // For example, multiplier 4 gives inv 0.25, so coefficient 6 becomes 1.5.
  const float inv = 1.0f / multiplier;
  for (size_t i = 0; i < coefficients.size(); ++i) out[i] = static_cast<float>(coefficients[i]) * inv;
}

BufferResult<wavelet::FloatBuffer> reconstruct(Coefficients flat, const BandSizes& sizes, Method method,
                                         float multiplier, const Normalisation& normalisation, uint32_t samples) {
  return catch_out_of_memory(BufferError::out_of_memory(sizes.total), [&]() -> BufferResult<wavelet::FloatBuffer> {
    wavelet::FloatBuffer values(sizes.total);
    dequantise(std::span(flat).first(sizes.total), multiplier, values.data());
    flat = Coefficients();  // frees it; assigning {} would clear it and keep the storage
    wavelet::InverseBuffers buffers;
    auto signal = rebuild(values, sizes, method, normalisation, samples, buffers);
    if (!signal) return std::unexpected(signal.error());
    buffers.output.resize(samples);  // keeps the storage: the result is handed on without a copy
    return std::move(buffers.output);
  });
}

BufferResult<std::span<const float>> reconstruct(std::span<const int16_t> flat, const BandSizes& sizes, Method method,
                                           float multiplier, const Normalisation& normalisation, uint32_t samples,
                                           ReconstructBuffers& buffers) {
  return catch_out_of_memory(BufferError::out_of_memory(sizes.total), [&]() -> BufferResult<std::span<const float>> {
    // After the first call at this length, resize reuses the existing storage and does not
    // allocate.
    buffers.values.resize(sizes.total);
    dequantise(flat.first(sizes.total), multiplier, buffers.values.data());
    return rebuild(buffers.values, sizes, method, normalisation, samples, buffers.inverse);
  });
}

}  // namespace tidewell
