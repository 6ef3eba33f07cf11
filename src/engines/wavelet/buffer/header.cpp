/*
 * Reads and writes the fixed container header. from_bytes checks the input in a fixed order and
 * returns the first failure: length, magic, first version byte, format tag, method tag, scale
 * range, coder byte, then the raw bits of min, max and mean. Every other field is copied as
 * stored. to_bytes writes each field back at the offsets from_bytes reads, without checking any of
 * them. Both share the offset constants and the little-endian helpers.
 */
#include "src/engines/wavelet/buffer/header.hpp"

#include <algorithm>

#include "src/common/byte_io.hpp"

namespace tidewell {
namespace {

// Copies N bytes starting at p; the caller must have already checked that the bytes exist, as the
// length check in from_bytes does.
template <size_t N>
std::array<uint8_t, N> take(const uint8_t* p) {
  std::array<uint8_t, N> out;
  std::copy_n(p, N, out.begin());
  return out;
}

template <size_t N>
void put(uint8_t* p, const std::array<uint8_t, N>& bytes) {
  std::copy(bytes.begin(), bytes.end(), p);
}

// Finite exactly when the exponent is not all ones; decided on the bits so no float compare is involved.
bool is_finite_bits(uint32_t bits) { return (bits & 0x7FFFFFFFu) < 0x7F800000u; }

}  // namespace

// Indexes kMethods by the method's numeric code, so row i must hold code i; method_of_tag searches
// the rows instead and does not depend on that order.
std::array<uint8_t, 4> method_tag(Method method) { return kMethods[static_cast<uint8_t>(method)].tag; }

std::optional<Method> method_of_tag(const std::array<uint8_t, 4>& tag) {
  for (const MethodRow& row : kMethods) {
    if (row.tag == tag) return row.code;
  }
  return std::nullopt;
}

BufferResult<TidewellHeader> TidewellHeader::from_bytes(std::span<const uint8_t> bytes) {
  // Checked first so that every fixed-offset read below stays inside the span; a short buffer is
  // reported as Truncated rather than Damaged.
  if (bytes.size() < kHeaderSize) return std::unexpected(BufferError::invalid_header(Fault::Truncated));
  const uint8_t* p = bytes.data();
  TidewellHeader h;
  h.magic = take<4>(p + offset::kMagic);
  if (h.magic != kMagic) return std::unexpected(BufferError::invalid_magic(h.magic));
  h.version = take<2>(p + offset::kVersion);
  // Only the first version byte must match; any second byte is accepted.
  if (h.version[0] != kVersion[0]) return std::unexpected(BufferError::invalid_version(h.version));
  h.format_tag = take<2>(p + offset::kFormatTag);
  if (h.format_tag != kFormatTag) return std::unexpected(BufferError::invalid_format_tag(h.format_tag));
  h.method_tag = take<4>(p + offset::kMethodTag);
  // decompress_core later dereferences method_of_tag without a check, relying on this rejection.
  if (!method_of_tag(h.method_tag)) return std::unexpected(BufferError::invalid_method(h.method_tag));
  h.levels = p[offset::kLevels];
  h.scale = p[offset::kScale];
  if (h.scale < kMinScale || h.scale > kMaxScale) return std::unexpected(BufferError::invalid_scale(h.scale));
  h.coder = p[offset::kCoder];
  // Any byte from 0 up to last_stored_coder() passes, so the stored coder codes must be contiguous
  // from 0.
  if (h.coder > static_cast<uint8_t>(last_stored_coder())) {
    return std::unexpected(BufferError::unknown_coder(h.coder));
  }
  h.reserved = p[offset::kReserved];
  h.samples = load_le32(p + offset::kSamples);
  // Tested on the raw bits before conversion, so a NaN or infinity in min, max or mean fails here.
  // quant_multiplier is not tested; the reader falls back from an unusable one.
  for (size_t field : {offset::kMin, offset::kMax, offset::kMean}) {
    if (!is_finite_bits(load_le32(p + field))) return std::unexpected(BufferError::invalid_header());
  }
  h.min = load_le_f32(p + offset::kMin);
  h.max = load_le_f32(p + offset::kMax);
  h.mean = load_le_f32(p + offset::kMean);
  // Not compared with the buffer's length here; decompress does that.
  h.payload_len = load_le32(p + offset::kPayloadLen);
  h.quant_multiplier = load_le_f32(p + offset::kQuantMultiplier);
  h.reserved_tail = take<12>(p + offset::kReservedTail);
  return h;
}

std::array<uint8_t, kHeaderSize> TidewellHeader::to_bytes() const {
  // Zero-filled, so any byte not written by a field below stays 0.
  std::array<uint8_t, kHeaderSize> out{};
  uint8_t* p = out.data();
  put(p + offset::kMagic, magic);
  put(p + offset::kVersion, version);
  put(p + offset::kFormatTag, format_tag);
  put(p + offset::kMethodTag, method_tag);
  p[offset::kLevels] = levels;
  p[offset::kScale] = scale;
  p[offset::kCoder] = coder;
  p[offset::kReserved] = reserved;
  store_le32(p + offset::kSamples, samples);
  store_le_f32(p + offset::kMin, min);
  store_le_f32(p + offset::kMax, max);
  store_le_f32(p + offset::kMean, mean);
  store_le32(p + offset::kPayloadLen, payload_len);
  store_le_f32(p + offset::kQuantMultiplier, quant_multiplier);
  put(p + offset::kReservedTail, reserved_tail);
  return out;
}

}  // namespace tidewell
