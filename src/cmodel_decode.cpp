/*
 * Turns one coefficient stream back into bands of 16-bit values: a byte with the band count, one
 * width byte per band, then a binary rANS block. decode_coeffs checks that header against the
 * expected lengths, and the block against the most decisions it could yield, before it allocates
 * anything. It then decodes the bands in order through one BinDec, each in its own block of
 * contexts from assign_contexts. Each band's zero flag takes its context from whether the previous
 * coefficient in that band was non-zero, and it starts as if a zero came before.
 */
#include "src/cmodel_decode.hpp"

#include <algorithm>

#include "src/bin_rans_decode.hpp"
#include "src/cmodel.hpp"
#include "src/format.hpp"
#include "src/out_of_memory.hpp"

namespace tidewell {
namespace {

// Fills `band` (already zeroed), or fails with Truncated when the block runs out of words.
std::expected<void, DecodeError> decode_band(BinDec& dec, std::span<int16_t> band, size_t base, uint32_t width) {
  uint32_t flag = 0;
  for (int16_t& value : band) {
    const auto nonzero = dec.decode_bit(base + flag * kZeroAfterNonZero);
    if (!nonzero) return std::unexpected(nonzero.error());
    if (*nonzero) {
      const auto negative = dec.decode_bit(base + kSign);
      if (!negative) return std::unexpected(negative.error());
      const auto node = dec.decode_tree(base + kTree, width);
      if (!node) return std::unexpected(node.error());
      // node = 2^width + v with v < 2^16; +-(v + 1) wraps modulo 2^16 by design.
      const uint32_t v_plus_1 = *node - (1u << width) + 1;
      value = static_cast<int16_t>(static_cast<uint16_t>(*negative ? 0u - v_plus_1 : v_plus_1));
    }
    flag = *nonzero;
  }
  return {};
}

size_t saturating_sum(std::span<const size_t> values) {
  size_t sum = 0;
  for (const size_t v : values) sum = v > SIZE_MAX - sum ? SIZE_MAX : sum + v;
  return sum;
}

}  // namespace

std::expected<std::vector<std::vector<int16_t>>, DecodeError> decode_coeffs(std::span<const uint8_t> stream,
                                                                           std::span<const size_t> lengths) {
  const size_t n = lengths.size();
  if (stream.empty()) return std::unexpected(DecodeError::Truncated);
  // The count byte must equal the number of expected lengths, so any n above 255 fails here.
  if (stream[0] != n) return std::unexpected(DecodeError::Corrupt);
  // The count byte and all n width bytes must be present; a block that is too short is caught
  // below.
  if (stream.size() <= n) return std::unexpected(DecodeError::Truncated);
  const auto width_bytes = stream.subspan(1, n);
  if (std::ranges::any_of(width_bytes, [](uint8_t w) { return w > kMaxBandWidth; })) {
    return std::unexpected(DecodeError::Corrupt);
  }
  const auto block = stream.subspan(n + 1);
  if (block.size() < kStateBytes) return std::unexpected(DecodeError::Truncated);
  // Every coefficient costs at least one decision: more than the block can yield would surely end
  // in Truncated, so say so before reserving the bands.
  if (saturating_sum(lengths) > max_decisions(block.size())) return std::unexpected(DecodeError::Truncated);

  return catch_out_of_memory(DecodeError::OutOfMemory, [&]() -> std::expected<std::vector<std::vector<int16_t>>, DecodeError> {
    const std::vector<uint32_t> widths(width_bytes.begin(), width_bytes.end());
    const Layout layout = assign_contexts(widths);
    BinDec dec(block, std::max<size_t>(layout.total, 1));
    std::vector<std::vector<int16_t>> bands;
    bands.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      // Each band starts as lengths[i] zeros, so a zero coefficient needs no store.
      auto& band = bands.emplace_back(lengths[i]);
      if (auto decoded = decode_band(dec, band, layout.offsets[i], widths[i]); !decoded) {
        return std::unexpected(decoded.error());
      }
    }
    return bands;
  });
}

}  // namespace tidewell
