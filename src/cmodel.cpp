#include "src/cmodel.hpp"

#include <algorithm>
#include <bit>
#include <new>

#include "src/bin_rans.hpp"

namespace tidewell {

namespace {

constexpr uint32_t kMaxWidth = 16;

// Context offsets inside a band's block.
constexpr size_t kZeroAfterNonZero = 1;
constexpr size_t kSign = 2;
constexpr size_t kTree = 3;  // the magnitude tree: node n is context kTree + n

uint32_t magnitude(int16_t c) { return c < 0 ? static_cast<uint32_t>(-int32_t{c}) : static_cast<uint32_t>(c); }

size_t count_nonzero(std::span<const int16_t> band) {
  return static_cast<size_t>(std::count_if(band.begin(), band.end(), [](int16_t c) { return c != 0; }));
}

void encode_band(BinEnc& enc, std::span<const int16_t> band, size_t base, uint32_t width) {
  uint32_t flag = 0;
  for (const int16_t c : band) {
    const uint32_t nonzero = c != 0;
    enc.encode_bit(base + flag * kZeroAfterNonZero, nonzero);
    if (nonzero) {
      enc.encode_bit(base + kSign, c < 0);
      enc.encode_tree(base + kTree, magnitude(c) - 1, width);
    }
    flag = nonzero;
  }
}

// Fills `band` (already zeroed); false when the block runs out of words.
bool decode_band(BinDec& dec, std::span<int16_t> band, size_t base, uint32_t width) {
  uint32_t flag = 0;
  for (int16_t& value : band) {
    const auto nonzero = dec.decode_bit(base + flag * kZeroAfterNonZero);
    if (!nonzero) return false;
    if (*nonzero) {
      const auto negative = dec.decode_bit(base + kSign);
      if (!negative) return false;
      const auto node = dec.decode_tree(base + kTree, width);
      if (!node) return false;
      // node = 2^width + v with v < 2^16; +-(v + 1) wraps modulo 2^16 by design.
      const uint32_t v_plus_1 = *node - (1u << width) + 1;
      value = static_cast<int16_t>(static_cast<uint16_t>(*negative ? 0u - v_plus_1 : v_plus_1));
    }
    flag = *nonzero;
  }
  return true;
}

size_t saturating_sum(std::span<const size_t> values) {
  size_t sum = 0;
  for (const size_t v : values) sum = v > SIZE_MAX - sum ? SIZE_MAX : sum + v;
  return sum;
}

}  // namespace

Layout layout(std::span<const uint32_t> widths) {
  Layout result;
  result.offsets.reserve(widths.size());
  result.widths.assign(widths.begin(), widths.end());
  for (const uint32_t w : widths) {
    result.offsets.push_back(result.total);
    result.total += (size_t{1} << w) + kTree;
  }
  return result;
}

uint32_t band_width(std::span<const int16_t> band) {
  uint32_t bits = 0;  // same bit length as the largest magnitude
  for (const int16_t c : band) bits |= magnitude(c);
  return static_cast<uint32_t>(std::bit_width(std::max(bits, 1u)));
}

std::vector<uint8_t> encode_coeffs(std::span<const std::span<const int16_t>> bands) {
  std::vector<uint32_t> widths;
  widths.reserve(bands.size());
  // One decision per coefficient, plus sign and width magnitude bits for each non-zero one.
  size_t decisions = 0;
  for (const auto band : bands) {
    widths.push_back(band_width(band));
    decisions += band.size() + count_nonzero(band) * (1 + widths.back());
  }
  const Layout lay = layout(widths);
  BinEnc enc(std::max<size_t>(lay.total, 1), decisions);
  for (size_t i = 0; i < bands.size(); ++i) encode_band(enc, bands[i], lay.offsets[i], widths[i]);
  const std::vector<uint8_t> block = std::move(enc).finish();

  std::vector<uint8_t> stream;
  stream.reserve(1 + widths.size() + block.size());
  stream.push_back(static_cast<uint8_t>(bands.size()));
  for (const uint32_t w : widths) stream.push_back(static_cast<uint8_t>(w));
  stream.insert(stream.end(), block.begin(), block.end());
  return stream;
}

std::expected<std::vector<std::vector<int16_t>>, CModelError> decode_coeffs(std::span<const uint8_t> stream,
                                                                          std::span<const size_t> lengths) {
  const size_t n = lengths.size();
  if (stream.empty()) return std::unexpected(CModelError::Truncated);
  if (stream[0] != n) return std::unexpected(CModelError::InconsistentLength);
  if (stream.size() <= n) return std::unexpected(CModelError::Truncated);
  const auto width_bytes = stream.subspan(1, n);
  if (std::ranges::any_of(width_bytes, [](uint8_t w) { return w > kMaxWidth; })) {
    return std::unexpected(CModelError::InconsistentLength);
  }
  const auto block = stream.subspan(n + 1);
  if (block.size() < 4) return std::unexpected(CModelError::Truncated);
  // Every coefficient costs at least one decision: more than the block can yield would surely end
  // in Truncated, so say so before reserving the bands.
  if (saturating_sum(lengths) > max_decisions(block.size())) return std::unexpected(CModelError::Truncated);

  try {
    const std::vector<uint32_t> widths(width_bytes.begin(), width_bytes.end());
    const Layout lay = layout(widths);
    BinDec dec(block, std::max<size_t>(lay.total, 1));
    std::vector<std::vector<int16_t>> bands;
    bands.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      auto& band = bands.emplace_back(lengths[i]);
      if (!decode_band(dec, band, lay.offsets[i], widths[i])) return std::unexpected(CModelError::Truncated);
    }
    return bands;
  } catch (const std::bad_alloc&) {
    // The expected lengths ask for more memory than there is.
    return std::unexpected(CModelError::InconsistentLength);
  }
}

}  // namespace tidewell
