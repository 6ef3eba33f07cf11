#include "src/coders/cmodel/cmodel_encode.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "src/coders/bin_rans/bin_rans_encode.hpp"
#include "src/coders/cmodel/cmodel.hpp"

namespace tidewell {
namespace {

uint32_t magnitude(int16_t c) { return c < 0 ? static_cast<uint32_t>(-int32_t{c}) : static_cast<uint32_t>(c); }

struct BandStats {
  uint32_t width;
  size_t nonzero;
};

// The band's width and its count of non-zero values, in one pass that vectorises.
BandStats band_stats(std::span<const int16_t> band) {
  uint32_t bits = 0;  // same bit length as the largest magnitude
  size_t nonzero = 0;
  for (const int16_t c : band) {
    bits |= magnitude(c);
    nonzero += c != 0;
  }
  return {static_cast<uint32_t>(std::bit_width(std::max(bits, 1u))), nonzero};
}

// Records one band's decisions, one tree depth per band width. The zero-flag and sign
// probabilities live in registers for the band: each is used again at the next value.
template <uint32_t Width>
void encode_band(BinEnc::Run& recorder, uint16_t* contexts, std::span<const int16_t> band) {
  BinEnc::Run run = recorder;
  uint32_t after_zero = contexts[0];
  uint32_t after_nonzero = contexts[kZeroAfterNonZero];
  uint32_t sign = contexts[kSign];
  uint16_t* const tree = contexts + kTree;
  uint32_t flag = 0;
  for (const int16_t c : band) {
    const uint32_t nonzero = c != 0;
    // This branch follows the previous value's zero test, so it is predicted as well as that.
    if (flag) {
      after_nonzero = run.record(after_nonzero, nonzero);
    } else {
      after_zero = run.record(after_zero, nonzero);
    }
    flag = nonzero;
    if (!nonzero) continue;
    sign = run.record(sign, c < 0);
    run.tree<Width>(tree, magnitude(c) - 1);
  }
  contexts[0] = static_cast<uint16_t>(after_zero);
  contexts[kZeroAfterNonZero] = static_cast<uint16_t>(after_nonzero);
  contexts[kSign] = static_cast<uint16_t>(sign);
  recorder = run;
}

using BandEncoder = void (*)(BinEnc::Run&, uint16_t*, std::span<const int16_t>);

constexpr auto kBandEncoders = []<uint32_t... Widths>(std::integer_sequence<uint32_t, Widths...>) {
  return std::array<BandEncoder, sizeof...(Widths)>{&encode_band<Widths>...};
}(std::make_integer_sequence<uint32_t, kMaxBandWidth + 1>{});

}  // namespace

uint32_t band_width(std::span<const int16_t> band) { return band_stats(band).width; }

std::vector<uint8_t> encode_coeffs(std::span<const std::span<const int16_t>> bands) {
  std::vector<uint32_t> widths;
  widths.reserve(bands.size());
  // One decision per coefficient, plus sign and width magnitude bits for each non-zero one.
  size_t decisions = 0;
  for (const auto band : bands) {
    const BandStats stats = band_stats(band);
    widths.push_back(stats.width);
    decisions += band.size() + stats.nonzero * (1 + stats.width);
  }
  const Layout layout = assign_contexts(widths);
  BinEnc enc(std::max<size_t>(layout.total, 1), decisions);
  BinEnc::Run run = enc.run();
  for (size_t i = 0; i < bands.size(); ++i) kBandEncoders[widths[i]](run, enc.table() + layout.offsets[i], bands[i]);
  enc.resume(run);
  const std::vector<uint8_t> block = std::move(enc).finish();

  std::vector<uint8_t> stream;
  stream.reserve(1 + widths.size() + block.size());
  stream.push_back(static_cast<uint8_t>(bands.size()));
  for (const uint32_t w : widths) stream.push_back(static_cast<uint8_t>(w));
  stream.insert(stream.end(), block.begin(), block.end());
  return stream;
}

}  // namespace tidewell
