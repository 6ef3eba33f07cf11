/*
 * Reads and writes the fixed-size header, and maps method tags to one-byte codes. from_bytes
 * checks the fields in file order and stops at the first bad one, returning an error that carries
 * the bytes it found. to_bytes writes the same fields at the same offsets without checking them.
 */
#include "src/header.hpp"

#include <algorithm>

#include "src/byte_io.hpp"
#include "src/options.hpp"

namespace tidewell {
namespace {

// A method's code is its index in this table, so reordering the entries changes which tag each
// stored code means.
constexpr std::array<std::array<uint8_t, 4>, 4> kMethodTags{{
    {'c', 'f', '5', '3'},
    {'c', 'f', '9', '7'},
    {'d', 'b', '0', '4'},
    {'s', 'y', 'm', '4'},
}};

template <size_t N>
std::array<uint8_t, N> take(const uint8_t* p) {
  std::array<uint8_t, N> out;
  std::copy_n(p, N, out.begin());
  return out;
}

// Finite exactly when the exponent is not all ones; decided on the bits so no float compare is involved.
bool is_finite_bits(uint32_t bits) { return (bits & 0x7FFFFFFFu) < 0x7F800000u; }

}  // namespace

// The index is not bounds-checked, so method must be below 4, as every code that method_code
// returns is.
std::array<uint8_t, 4> method_tag(uint8_t method) { return kMethodTags[method]; }

std::optional<uint8_t> method_code(const std::array<uint8_t, 4>& tag) {
  for (uint8_t code = 0; code < kMethodTags.size(); ++code) {
    if (kMethodTags[code] == tag) return code;
  }
  return std::nullopt;
}

Result<TidewellHeader> TidewellHeader::from_bytes(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderSize) return std::unexpected(TidewellError::invalid_header());
  const uint8_t* p = bytes.data();
  TidewellHeader h;
  h.magic = take<4>(p);
  // A default-constructed header supplies the expected magic and format tag.
  if (h.magic != TidewellHeader{}.magic) return std::unexpected(TidewellError::invalid_magic(h.magic));
  h.version = take<2>(p + 4);
  // Only the first version byte must be 1; the second is kept as read.
  if (h.version[0] != 1) return std::unexpected(TidewellError::invalid_version(h.version));
  h.format_tag = take<2>(p + 6);
  if (h.format_tag != TidewellHeader{}.format_tag) {
    return std::unexpected(TidewellError::invalid_format_tag(h.format_tag));
  }
  h.method_tag = take<4>(p + 8);
  if (!method_code(h.method_tag)) return std::unexpected(TidewellError::invalid_method(h.method_tag));
  // levels, reserved and the trailing reserved bytes are stored without any check.
  h.levels = p[12];
  h.scale = p[13];
  if (h.scale < kMinScale || h.scale > kMaxScale) return std::unexpected(TidewellError::invalid_scale(h.scale));
  h.coder = p[14];
  if (h.coder > kCModel) return std::unexpected(TidewellError::unknown_coder(h.coder));
  h.reserved = p[15];
  h.samples = load_le32(p + 16);
  // The bits are checked before they become floats, so NaN or infinite min, max or mean rejects
  // the header; quant_multiplier is not checked.
  for (size_t offset : {20, 24, 28}) {
    if (!is_finite_bits(load_le32(p + offset))) return std::unexpected(TidewellError::invalid_header());
  }
  h.min = load_le_f32(p + 20);
  h.max = load_le_f32(p + 24);
  h.mean = load_le_f32(p + 28);
  h.payload_len = load_le32(p + 32);
  h.quant_multiplier = load_le_f32(p + 36);
  h.reserved_tail = take<12>(p + 40);
  return h;
}

std::array<uint8_t, kHeaderSize> TidewellHeader::to_bytes() const {
  std::array<uint8_t, kHeaderSize> out{};
  uint8_t* p = out.data();
  std::copy(magic.begin(), magic.end(), p);
  std::copy(version.begin(), version.end(), p + 4);
  std::copy(format_tag.begin(), format_tag.end(), p + 6);
  std::copy(method_tag.begin(), method_tag.end(), p + 8);
  p[12] = levels;
  p[13] = scale;
  p[14] = coder;
  p[15] = reserved;
  store_le32(p + 16, samples);
  store_le_f32(p + 20, min);
  store_le_f32(p + 24, max);
  store_le_f32(p + 28, mean);
  store_le32(p + 32, payload_len);
  store_le_f32(p + 36, quant_multiplier);
  std::copy(reserved_tail.begin(), reserved_tail.end(), p + 40);
  return out;
}

}  // namespace tidewell
