/*
 * Decodes a payload into exactly sizes.total int16 coefficients. decode_payload looks up the
 * coder's row and rejects band sizes that the row's capacity says the payload cannot hold. It then
 * runs the row's decoder in one of two ways: per band, or as a byte stream read as little-endian
 * pairs. Decoder errors become BufferErrors carrying the coder's own text, and memory exhaustion
 * inside the pipeline becomes OutOfMemory with the coefficient count.
 */
#include "src/engines/wavelet/buffer/read/payload_decode.hpp"

#include <string>

#include "src/common/byte_io.hpp"
#include "src/common/out_of_memory.hpp"

namespace tidewell {
namespace {

BufferError failed(std::string reason) { return BufferError::decompression_failed(std::move(reason)); }

// Where the message of a decoder's failure is chosen.
BufferError payload_failure(const CoderRow& row, DecodeError error, uint64_t coefficients) {
  // Only rows with memory_fault_as_memory report the OutOfMemory kind. For other rows, a memory
  // fault becomes DecompressionFailed with fault OutOfMemory and the coder's text.
  if (row.memory_fault_as_memory && error == DecodeError::OutOfMemory) {
    return BufferError::out_of_memory(coefficients);
  }
  // Truncated maps to Truncated and OutOfMemory to OutOfMemory; any other decoder error maps to
  // Damaged.
  const Fault fault = error == DecodeError::Truncated     ? Fault::Truncated
                      : error == DecodeError::OutOfMemory ? Fault::OutOfMemory
                                                          : Fault::Damaged;
  return BufferError::decompression_failed(payload_reason(row.code, error), fault);
}

Coefficients le_pairs(const std::vector<uint8_t>& bytes) {
  // For example, 7 bytes give 3 coefficients.
  Coefficients out(bytes.size() / 2);  // a last byte without a partner is ignored
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(load_le16(&bytes[2 * i]));
  return out;
}

std::expected<Coefficients, DecodeError> decode(std::span<const uint8_t> payload, const CoderRow& row,
                                                const BandSizes& sizes) {
  // Band-wise decoders receive each band's length; the others are asked for two bytes per
  // coefficient, e.g. 100 coefficients need 200 bytes.
  if (row.decode_bands != nullptr) return row.decode_bands(payload, sizes.band_lengths());
  const auto bytes = row.decode_bytes(payload, 2 * sizes.total);
  if (!bytes) return std::unexpected(bytes.error());
  return le_pairs(*bytes);
}

}  // namespace

BufferResult<Coefficients> decode_payload(std::span<const uint8_t> payload, Coder coder, const BandSizes& sizes) {
  // Dereferenced without a check; the header check bounds the coder byte to last_stored_coder().
  const CoderRow& row = *find_coder(coder);
  // Done before any decoding, so nothing is allocated from the header's counts alone when the
  // payload is too small for them.
  if (sizes.total > row.capacity(payload.size())) {
    return std::unexpected(failed("Payload of " + std::to_string(payload.size()) + " bytes cannot hold " +
                                  std::to_string(sizes.total) + " coefficients"));
  }
  // The decoders report their own memory faults; these are the pipeline's.
  return catch_out_of_memory(BufferError::out_of_memory(sizes.total), [&]() -> BufferResult<Coefficients> {
    auto flat = decode(payload, row, sizes);
    if (!flat) return std::unexpected(payload_failure(row, flat.error(), sizes.total));
    // Too few values fail here; any extra values are trimmed below.
    if (flat->size() < sizes.total) {
      return std::unexpected(failed("Payload holds " + std::to_string(flat->size()) + " coefficients but " +
                                    std::to_string(sizes.total) + " are needed"));
    }
    flat->resize(sizes.total);  // surplus values after the last band are ignored
    return std::move(*flat);
  });
}

}  // namespace tidewell
