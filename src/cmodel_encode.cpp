/*
 * Turns bands of 16-bit coefficients into one stream: a band-count byte, one width byte per band,
 * then the rANS block from a single BinEnc. encode_coeffs first measures each band's width and
 * decision count so the encoder can reserve exactly that many records. It then records every band
 * in order and has finish() code them.
 */
#include "src/cmodel_encode.hpp"

#include <algorithm>
#include <bit>

#include "src/bin_rans_encode.hpp"
#include "src/cmodel.hpp"

namespace tidewell {
namespace {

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
      // The magnitude is at least 1 here, so magnitude - 1 fits in width bits; -32768 gives 32768
      // at width 16, coded as 32767.
      enc.encode_tree(base + kTree, magnitude(c) - 1, width);
    }
    flag = nonzero;
  }
}

}  // namespace

uint32_t band_width(std::span<const int16_t> band) {
  uint32_t bits = 0;  // same bit length as the largest magnitude
  for (const int16_t c : band) bits |= magnitude(c);
  // Magnitudes 3 and 4 OR to 7, which gives width 3; an all-zero band still gets width 1.
  return static_cast<uint32_t>(std::bit_width(std::max(bits, 1u)));
}

std::vector<uint8_t> encode_coeffs(std::span<const std::span<const int16_t>> bands) {
  std::vector<uint32_t> widths;
  widths.reserve(bands.size());
  // One decision per coefficient, plus sign and width magnitude bits for each non-zero one.
  size_t decisions = 0;
  for (const auto band : bands) {
    widths.push_back(band_width(band));
    // Ten values with two non-zero at width 3 need 10 + 2 * 4 = 18 decisions.
    decisions += band.size() + count_nonzero(band) * (1 + widths.back());
  }
  const Layout layout = assign_contexts(widths);
  BinEnc enc(std::max<size_t>(layout.total, 1), decisions);
  for (size_t i = 0; i < bands.size(); ++i) encode_band(enc, bands[i], layout.offsets[i], widths[i]);
  const std::vector<uint8_t> block = std::move(enc).finish();

  std::vector<uint8_t> stream;
  stream.reserve(1 + widths.size() + block.size());
  stream.push_back(static_cast<uint8_t>(bands.size()));
  for (const uint32_t w : widths) stream.push_back(static_cast<uint8_t>(w));
  stream.insert(stream.end(), block.begin(), block.end());
  return stream;
}

}  // namespace tidewell
