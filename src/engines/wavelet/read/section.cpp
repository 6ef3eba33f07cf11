/*
 * Validates a wavelet frame's section and then decodes it into the caller's element array.
 * check_section range-checks the 10-byte mapping and hands the rest to check_bare_buffer, which
 * version 1 frames call directly. decode_section writes every decoded sample into out, so out must
 * have room for them all.
 */
#include "src/engines/wavelet/read/section.hpp"

#include <bit>
#include <string>

#include "src/engines/wavelet/buffer/read/decompressor.hpp"
#include "src/engines/wavelet/coders/coder_table.hpp"
#include "src/common/byte_io.hpp"
#include "src/chunk/element.hpp"

namespace tidewell::wavelet {

Outcome<Section> check_bare_buffer(std::span<const uint8_t> buffer, uint64_t samples) {
  auto header = TidewellHeader::from_bytes(buffer);
  if (!header) return std::unexpected(header.error().error());
  if (header->samples != samples) {
    return failure(Fault::Damaged, "holds " + std::to_string(header->samples) + " samples where the layout has " +
                                       std::to_string(samples));
  }
  // Widened to 64 bits so the sum cannot wrap; the buffer must end exactly where its payload does,
  // with no bytes left over.
  if (uint64_t{header->payload_len} + kHeaderSize != buffer.size()) {
    return failure(Fault::Damaged, "buffer of " + std::to_string(buffer.size()) + " bytes, its header says " +
                                       std::to_string(uint64_t{header->payload_len} + kHeaderSize));
  }
  // The coder's capacity bounds the coefficients this payload length could carry, so a larger
  // sample count is refused before anything is sized from it.
  if (samples > find_coder(static_cast<Coder>(header->coder))->capacity(header->payload_len)) {
    return failure(Fault::Damaged, "a payload of " + std::to_string(header->payload_len) + " bytes cannot hold " +
                                       std::to_string(samples) + " samples");
  }
  return Section{{}, buffer, *header};
}

Outcome<Section> check_section(std::span<const uint8_t> section, uint64_t samples) {
  if (section.size() < kMappingSize) return failure(Fault::Damaged, "wavelet mapping is cut short");
  const auto exponent = static_cast<int16_t>(load_le16(section.data()));
  // The offset is a little-endian f64 built from two 32-bit halves at bytes 2 and 6, after the i16
  // exponent at bytes 0 and 1.
  const double offset = std::bit_cast<double>(load_le32(section.data() + 2) |
                                              uint64_t{load_le32(section.data() + 6)} << 32);
  if (exponent < kMinMappingExponent || exponent > kMaxMappingExponent) {
    return failure(Fault::Damaged, "wavelet mapping exponent " + std::to_string(exponent) + " is outside " +
                                       std::to_string(kMinMappingExponent) + " to " +
                                       std::to_string(kMaxMappingExponent));
  }
  if (!std::isfinite(offset)) return failure(Fault::Damaged, "wavelet mapping offset is not finite");
  auto checked = check_bare_buffer(section.subspan(kMappingSize), samples);
  // The mapping is set only on success; for a version 1 buffer it stays at exponent 0 and offset
  // 0.
  if (checked) checked->mapping = {exponent, offset};
  return checked;
}

Outcome<void> decode_section(const Section& section, DType dtype, void* out) {
  auto signal = decompress(section.buffer);
  if (!signal) return std::unexpected(signal.error().error());
  const ReadBack back(section.mapping);
  // With exponent 0 and offset 0 ReadBack would multiply by 1 and add nothing, so that loop skips
  // it.
  const bool identity = section.mapping.exponent == 0 && section.mapping.offset == 0;
  with_element(dtype, [&]<class T>(T) {
    T* const first = static_cast<T*>(out);
    if (identity) {
      for (size_t i = 0; i < signal->size(); ++i) first[i] = to_element<T>((*signal)[i]);
    } else {
      for (size_t i = 0; i < signal->size(); ++i) first[i] = to_element<T>(back((*signal)[i]));
    }
  });
  return {};
}

}  // namespace tidewell::wavelet
