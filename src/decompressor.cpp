/*
 * Turns a compressed buffer into float samples. decompress parses the header, checks that the
 * payload fits in the buffer and picks the dequantisation step. decompress_core then bounds the
 * sample count and level count, and takes every band's length from the wavelet transform. It
 * refuses a payload too small to carry that many coefficients before it decodes anything. One of
 * three coders decodes the payload into a flat int16 sequence, which is cut into spans in
 * band-list order. reconstruct dequantises those spans, runs the inverse transform, undoes the
 * normalisation and trims the result to the sample count.
 */
#include "src/decompressor.hpp"

#include <algorithm>
#include <cmath>

#include "src/arans.hpp"
#include "src/bin_rans.hpp"
#include "src/byte_io.hpp"
#include "src/cmodel.hpp"
#include "src/compressor.hpp"
#include "src/deflate.hpp"
#include "src/header.hpp"
#include "src/options.hpp"
#include "src/wavelet_stage.hpp"

namespace tidewell {
namespace {

// Depths above this are refused before band_sizes loops over them.
constexpr uint8_t kMaxLevels = 10;

TidewellError failed(std::string reason) { return TidewellError::decompression_failed(std::move(reason)); }

// Level k's input m, approximation a and detail d lengths; m of level k + 1 is a of level k.
struct BandSizes {
  std::vector<wavelet::BandLengths> levels;
  uint64_t total;  // a_L + d_1 + ... + d_L
};

// Each level's approximation length becomes the next level's input, and total adds every detail
// plus the deepest approximation. Needs levels >= 1, because back() is read after the loop;
// decompress_core checks this before calling.
BandSizes band_sizes(const wavelet::Transform& transform, uint32_t samples, uint8_t levels) {
  BandSizes sizes{{}, 0};
  // A signal shorter than the filter is sized as if it were filter-length long, so every level
  // sees at least one full filter.
  size_t m = std::max<size_t>(samples, transform.filter_length());
  for (uint8_t k = 0; k < levels; ++k) {
    sizes.levels.push_back(transform.band_lengths(m));
    sizes.total += sizes.levels.back().detail;
    m = sizes.levels.back().approx;
  }
  sizes.total += sizes.levels.back().approx;
  return sizes;
}

}  // namespace

uint64_t coefficient_capacity(uint8_t coder, uint64_t bytes) {
  switch (coder) {
    case kDeflate:
      // A DEFLATE stream expands at most about 1032 times (a 258-byte match in 2 bits); twice
      // that in bytes, halved into 16-bit coefficients.
      return 1032 * (bytes + 1);
    case kArans:
      // Each coefficient is one byte of each plane, eight decisions per byte; a stored stream
      // of at most 5 bytes carries its bytes as they are.
      return std::max(bytes / 2, max_decisions(bytes) / 8);
    default:
      // Every coefficient costs at least one decision (its zero flag).
      return max_decisions(bytes);
  }
}

namespace {

// Reads consecutive little-endian byte pairs as signed 16-bit coefficients.
std::vector<int16_t> le_pairs(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> out(bytes.size() / 2);  // a last byte without a partner is ignored
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(load_le16(&bytes[2 * i]));
  return out;
}

// kCModel decodes bands directly from their lengths and concatenates them. kArans and any other
// coder value produce bytes that become int16 pairs; every coder except these two goes through
// inflate_raw.
Result<std::vector<int16_t>> decode_payload(std::span<const uint8_t> payload, uint8_t coder,
                                            const BandSizes& sizes) {
  if (coder == kCModel) {
    // The order here, approximation first and then details 1..L, must match the split in
    // decompress_core.
    std::vector<size_t> lengths{sizes.levels.back().approx};
    for (const auto& level : sizes.levels) lengths.push_back(level.detail);
    auto bands = decode_coeffs(payload, lengths);
    if (!bands) return std::unexpected(failed(message(bands.error())));
    std::vector<int16_t> flat;
    flat.reserve(sizes.total);
    for (const auto& band : *bands) flat.insert(flat.end(), band.begin(), band.end());
    return flat;
  }
  if (coder == kArans) {
    auto bytes = decode_stream(payload);
    if (!bytes) return std::unexpected(failed(message(bytes.error())));
    return le_pairs(*bytes);
  }
  // Keeps at most two bytes per needed coefficient, so memory follows the header's band sizes
  // rather than what the stream would expand to.
  auto bytes = inflate_raw(payload, 2 * sizes.total);
  if (!bytes) return std::unexpected(failed(std::move(bytes.error())));
  return le_pairs(*bytes);
}

}  // namespace

Result<std::vector<float>> decompress_core(std::span<const uint8_t> payload, uint8_t method, uint8_t levels,
                                           uint32_t samples, uint8_t coder, float min, float max, float mean,
                                           float step) {
  if (samples > kMaxSamples) {
    return std::unexpected(failed("Can't decompress data bigger than " + std::to_string(kMaxSamples) +
                                  ", but data was " + std::to_string(samples)));
  }
  // These checks run before band_sizes, which sizes vectors from levels and reads back() on its
  // result.
  if (levels > kMaxLevels) {
    return std::unexpected(failed("Max supported level is 10 but it was " + std::to_string(levels)));
  }
  if (levels == 0) return std::unexpected(failed("Min supported level is 1 but it was 0"));

  const wavelet::Transform transform(family_of(method));
  const BandSizes sizes = band_sizes(transform, samples, levels);
  // Refusing here means a forged sample count cannot make any coder allocate or work beyond what
  // the payload's bytes allow.
  if (sizes.total > coefficient_capacity(coder, payload.size())) {
    return std::unexpected(failed("Payload of " + std::to_string(payload.size()) + " bytes cannot hold " +
                                  std::to_string(sizes.total) + " coefficients"));
  }

  auto flat = decode_payload(payload, coder, sizes);
  if (!flat) return std::unexpected(flat.error());
  // Too few coefficients is an error; any surplus is left unused by the split below.
  if (flat->size() < sizes.total) {
    return std::unexpected(failed("Payload holds " + std::to_string(flat->size()) + " coefficients but " +
                                  std::to_string(sizes.total) + " are needed"));
  }

  const auto flat_view = std::span<const int16_t>(*flat);
  // The spans view flat without copying, so flat must outlive the call to reconstruct.
  std::vector<std::span<const int16_t>> bands{flat_view.first(sizes.levels.back().approx)};
  size_t offset = bands.front().size();
  for (const auto& level : sizes.levels) {
    bands.push_back(flat_view.subspan(offset, level.detail));
    offset += level.detail;
  }
  return reconstruct(bands, method, samples, min, max, mean, step);
}

Result<std::vector<float>> reconstruct(std::span<const std::span<const int16_t>> bands, uint8_t method,
                                       uint32_t samples, float min, float max, float mean, float step) {
  // Dequantise into one buffer in band-list order, then hand the inverse views of it.
  size_t total = 0;
  for (const auto band : bands) total += band.size();
  std::vector<float> values(total);
  std::vector<std::span<const float>> views;
  size_t offset = 0;
  // Each band is dequantised into its own slice of values; the views point into that buffer, which
  // is sized once above and never resized afterwards.
  for (const auto band : bands) {
    dequantise(band, step, values.data() + offset);
    views.emplace_back(values.data() + offset, band.size());
    offset += band.size();
  }
  const wavelet::Transform transform(family_of(method));
  // The first view is the deepest approximation, and the rest are details of levels 1..L.
  auto signal = transform.inverse(views.front(), std::span(views).subspan(1));
  if (!signal) return std::unexpected(TidewellError::transform_failed(std::move(signal.error())));

  if (signal->size() < samples) {
    return std::unexpected(failed("Reconstruction holds " + std::to_string(signal->size()) + " samples but " +
                                  std::to_string(samples) + " are needed"));
  }
  const float range = max - min;
  // Undoes the normalisation. For example, x = 0.25, mean = 0.25, min = -1 and max = 3 give (0.5 *
  // 4) - 1 = 1.
  for (float& x : *signal) x = ((x + mean) * range) + min;
  // The inverse may return more samples than were stored, for example when the input was raised to
  // the filter length; only the first samples are kept.
  signal->resize(samples);
  return std::move(*signal);
}

Result<std::vector<float>> decompress(std::span<const uint8_t> data) {
  auto header = TidewellHeader::from_bytes(data);
  if (!header) return std::unexpected(header.error());
  // Computed in 64 bits, and compared against the buffer before the payload span is taken.
  const uint64_t needed = uint64_t{header->payload_len} + kHeaderSize;
  if (needed > data.size()) {
    return std::unexpected(failed("Minimum data size is " + std::to_string(needed) + ", but it was " +
                                  std::to_string(data.size())));
  }
  const auto payload = data.subspan(kHeaderSize, header->payload_len);
  const uint8_t method = *method_code(header->method_tag);
  const float stored = header->quant_multiplier;
  // A stored multiplier that is NaN, infinite, zero or negative is replaced by the default for the
  // header's scale.
  const float step = std::isfinite(stored) && stored > 0 ? stored : default_multiplier(header->scale);
  return decompress_core(payload, method, header->levels, header->samples, header->coder, header->min, header->max,
                         header->mean, step);
}

}  // namespace tidewell
