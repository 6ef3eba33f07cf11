/*
 * Turns a whole compressed buffer into samples. decompress parses the header and checks that the
 * buffer holds the header plus payload_len bytes. It passes exactly that payload to
 * decompress_core. decompress_core bounds samples and levels, derives the band sizes from the
 * method, sample count and levels, decodes the payload into coefficients, and reconstructs the
 * floats with the header's multiplier and normalisation.
 */
#include "src/engines/wavelet/buffer/read/decompressor.hpp"

#include <cmath>
#include <string>

#include "src/engines/wavelet/buffer/band_sizes.hpp"
#include "src/engines/wavelet/buffer/buffer_format.hpp"
#include "src/engines/wavelet/buffer/read/payload_decode.hpp"
#include "src/engines/wavelet/buffer/read/reconstruct.hpp"

namespace tidewell {
namespace {

// The fault defaults to Damaged; only the length check in decompress passes Truncated.
BufferError failed(std::string reason, Fault fault = Fault::Damaged) {
  return BufferError::decompression_failed(std::move(reason), fault);
}

// The stored multiplier when it is usable (positive and finite), else the default of the scale.
float multiplier_of(const TidewellHeader& header) {
  const float stored = header.quant_multiplier;
  // A stored 0, a negative value, NaN or infinity all select the scale's default instead.
  return std::isfinite(stored) && stored > 0 ? stored : default_multiplier(header.scale);
}

}  // namespace

BufferResult<wavelet::FloatBuffer> decompress_core(std::span<const uint8_t> payload, const TidewellHeader& header) {
  // The bounds are checked before derive_band_sizes so that band sizes are never derived from
  // out-of-range counts. Samples are checked first, then the maximum and minimum level.
  if (header.samples > kMaxSamples) {
    return std::unexpected(failed("Can't decompress data bigger than " + std::to_string(kMaxSamples) +
                                  ", but data was " + std::to_string(header.samples)));
  }
  if (header.levels > kMaxLevels) {
    return std::unexpected(failed("Max supported level is " + std::to_string(kMaxLevels) + " but it was " +
                                  std::to_string(header.levels)));
  }
  if (header.levels < kMinLevels) {
    return std::unexpected(failed("Min supported level is " + std::to_string(kMinLevels) + " but it was " +
                                  std::to_string(header.levels)));
  }
  // from_bytes has already rejected unknown method tags, so the optional holds a value here.
  const Method method = *method_of_tag(header.method_tag);
  const Coder coder = static_cast<Coder>(header.coder);
  const BandSizes sizes = derive_band_sizes(method, header.samples, header.levels);
  auto flat = decode_payload(payload, coder, sizes);
  if (!flat) return std::unexpected(flat.error());
  return reconstruct(std::move(*flat), sizes, method, multiplier_of(header),
                     Normalisation{header.min, header.max, header.mean}, header.samples);
}

BufferResult<wavelet::FloatBuffer> decompress(std::span<const uint8_t> data) {
  auto header = TidewellHeader::from_bytes(data);
  if (!header) return std::unexpected(header.error());
  // Computed in 64 bits so that a payload_len near 2^32 plus the header size cannot wrap to a
  // small number.
  const uint64_t needed = uint64_t{header->payload_len} + kHeaderSize;
  if (needed > data.size()) {
    return std::unexpected(failed("Minimum data size is " + std::to_string(needed) + ", but it was " +
                                  std::to_string(data.size()), Fault::Truncated));
  }
  return decompress_core(data.subspan(kHeaderSize, header->payload_len), *header);
}

}  // namespace tidewell
