/*
 * Tests the coefficient model coder. A stream is a band-count byte, one width byte per band
 * (band_width of that band), then a binary rANS block. Exact streams are checked both ways, and
 * trailing bytes must be ignored. Refusals must come in a fixed order of checks, and the context
 * layout gives 2^width + 3 contexts per band. Random, extreme, cut and damaged inputs round trip
 * or fail cleanly. A one-decision-at-a-time decoder built from BinDec serves as the yardstick for
 * decode_coeffs' faster runs.
 */
#include "src/engines/wavelet/coders/bin_rans/bin_rans_decode.hpp"
#include "src/engines/wavelet/coders/cmodel/cmodel.hpp"
#include "src/engines/wavelet/coders/cmodel/cmodel_decode.hpp"
#include "src/engines/wavelet/coders/cmodel/cmodel_encode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tidewell {
namespace {

using Bands = std::vector<std::vector<int16_t>>;
using Bytes = std::vector<uint8_t>;

std::vector<uint8_t> encode(const Bands& bands) {
  // encode_coeffs takes spans, so each band is viewed in place.
  const std::vector<std::span<const int16_t>> views(bands.begin(), bands.end());
  return encode_coeffs(views);
}

std::vector<size_t> lengths_of(const Bands& bands) {
  std::vector<size_t> lengths;
  for (const auto& band : bands) lengths.push_back(band.size());
  return lengths;
}

struct ExactCase {
  Bands bands;
  Bytes stream;
};

// Each stream is the count byte, the width bytes and then the block.
const std::vector<ExactCase> kExact{
    {{}, {0x00, 0x00, 0x00, 0x01, 0x00}},
    {{{0}}, {0x01, 0x01, 0x00, 0x00, 0x02, 0x00}},
    {{{5}}, {0x01, 0x03, 0x00, 0x28, 0x20, 0x00}},
    {{{3, 0, -1}, {}}, {0x02, 0x02, 0x01, 0x80, 0x29, 0x25, 0x02}},
};

TEST(EncodeCoeffs, GivesTheExactStreams) {
  for (const auto& c : kExact) EXPECT_EQ(encode(c.bands), c.stream);
}

// Trailing bytes past the block are ignored, so a stream may sit at the front of a longer buffer.
TEST(DecodeCoeffs, GivesTheBandsBackAndIgnoresTrailingBytes) {
  for (const auto& c : kExact) {
    EXPECT_EQ(decode_coeffs(c.stream, lengths_of(c.bands)), c.bands);
    Bytes longer = c.stream;
    longer.insert(longer.end(), {0xAB, 0xCD, 0xEF});
    EXPECT_EQ(decode_coeffs(longer, lengths_of(c.bands)), c.bands);
  }
}

TEST(DecodeCoeffs, AcceptsWhatTheFormatAllows) {
  struct Case {
    Bytes stream;
    std::vector<size_t> lengths;
    Bands bands;
  };
  const std::vector<Case> cases{
      // Shorter expected lengths give shorter bands.
      {{0x02, 0x02, 0x01, 0x80, 0x29, 0x25, 0x02}, {2, 0}, {{3, 0}, {}}},
      // Width 16 for an empty band has no effect.
      {{0x01, 0x10, 0x00, 0x00, 0x01, 0x00}, {0}, {{}}},
      // Width 0: a non-zero value has no magnitude bits, so it is +-1.
      {{0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, {1}, {{-1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_coeffs(c.stream, c.lengths), c.bands);
}

// Some cases hold several faults, so the expected error shows which check decode_coeffs makes
// first.
TEST(DecodeCoeffs, RefusesInTheStatedOrder) {
  struct Case {
    const char* what;
    Bytes stream;
    std::vector<size_t> lengths;
    DecodeError error;
  };
  // kHuge + (kHuge + 2) is exactly 2^64, so the last case's lengths overflow a 64-bit size_t sum.
  constexpr size_t kHuge = SIZE_MAX / 2;
  const std::vector<Case> cases{
      {"empty, no bands", {}, {}, DecodeError::Truncated},
      {"empty before count", {}, {1, 2}, DecodeError::Truncated},
      {"block of 3 bytes", {0x00, 0x00, 0x00, 0x01}, {}, DecodeError::Truncated},
      {"count differs", {0x05}, {1}, DecodeError::Corrupt},
      {"three lengths for two bands", {0x02, 0x02, 0x01, 0x80, 0x29, 0x25, 0x02}, {2, 0, 0},
       DecodeError::Corrupt},
      {"more than 255 lengths", {0x00, 0x00, 0x00, 0x01, 0x00}, std::vector<size_t>(256, 0),
       DecodeError::Corrupt},
      {"widths missing", {0x02, 0x01}, {1, 1}, DecodeError::Truncated},
      {"width 17, then block missing", {0x01, 0x11}, {1}, DecodeError::Corrupt},
      {"width 255", {0x01, 0xFF, 0x00, 0x00, 0x02, 0x00}, {1}, DecodeError::Corrupt},
      {"width 17 with huge lengths", {0x01, 0x11, 0x00, 0x00, 0x02, 0x00}, {kHuge},
       DecodeError::Corrupt},
      {"block of 3 bytes after widths", {0x01, 0x01, 0x00, 0x00, 0x02}, {1}, DecodeError::Truncated},
      {"state 0 and no words", {0x01, 0x01, 0x00, 0x00, 0x00, 0x00}, {1}, DecodeError::Truncated},
      {"more values than coded", {0x02, 0x02, 0x01, 0x80, 0x29, 0x25, 0x02}, {30, 0}, DecodeError::Truncated},
      {"more values than any block could hold", {0x01, 0x01, 0x00, 0x00, 0x02, 0x00}, {kHuge},
       DecodeError::Truncated},
      {"lengths summing past 2^64", {0x02, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00}, {kHuge, kHuge + 2},
       DecodeError::Truncated},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_coeffs(c.stream, c.lengths), std::unexpected(c.error)) << c.what;
  }
}

// At least 1 even for empty or all-zero bands; -32768 needs 16 bits, while ±32767 needs 15.
TEST(BandWidth, IsTheBitLengthOfTheLargestMagnitude) {
  struct Case {
    std::vector<int16_t> band;
    uint32_t width;
  };
  const std::vector<Case> cases{
      {{}, 1},         {{0, 0}, 1},           {{1}, 1},       {{-1}, 1},       {{2}, 2},         {{3, -2}, 2},
      {{5}, 3},        {{0, -5, 4}, 3},       {{255}, 8},     {{256}, 9},      {{32767}, 15},    {{-32767}, 15},
      {{-32768}, 16},  {{1, -32768, 7}, 16},
  };
  for (const auto& c : cases) EXPECT_EQ(band_width(c.band), c.width) << c.band.size();
}

TEST(Layout, GivesEachBandTwoToTheWidthPlusThreeContexts) {
  const std::vector<uint32_t> widths{1, 16, 3, 0};
  const Layout lay = assign_contexts(widths);
  // Band sizes are 2^1+3 = 5, 2^16+3 = 65539, 2^3+3 = 11 and 2^0+3 = 4, giving offsets 0, 5,
  // 65544, 65555 and total 65559.
  EXPECT_EQ(lay.offsets, (std::vector<size_t>{0, 5, 65544, 65555}));
  EXPECT_EQ(lay.widths, widths);
  EXPECT_EQ(lay.total, 65559u);
  EXPECT_EQ(assign_contexts({}).total, 0u);
}

TEST(Coeffs, ExtremeValuesSurvive) {
  const Bands bands{{-32768, 32767, 0, -1, 1, -32767, 0, 0}, {32767}};
  const auto stream = encode(bands);
  // The width bytes follow the count: 16 for the band holding -32768, 15 for the band holding only
  // 32767.
  EXPECT_EQ(stream[1], 16);
  EXPECT_EQ(stream[2], 15);
  EXPECT_EQ(decode_coeffs(stream, lengths_of(bands)), bands);
}

Bands random_bands(std::mt19937& rng) {
  // Up to 12 bands. A quarter of them get 0 to 2 values, the rest up to 4999, mixing zero runs,
  // the int16 extremes and values within the band's width.
  Bands bands(rng() % 13);
  for (auto& band : bands) {
    const uint32_t width = 1 + rng() % 16;
    const size_t length = rng() % 4 == 0 ? rng() % 3 : rng() % 5000;
    // At width 16 the limit is 65535, beyond int16, hence the clamp below.
    const int32_t limit = (1 << width) - 1;
    std::uniform_int_distribution<int32_t> value(-limit, limit);
    while (band.size() < length) {
      if (rng() % 3 == 0) {
        band.insert(band.end(), std::min<size_t>(rng() % 200, length - band.size()), 0);  // a run of zeros
      } else if (rng() % 50 == 0) {
        band.push_back(rng() % 2 ? -32768 : 32767);
      } else {
        band.push_back(static_cast<int16_t>(std::clamp(value(rng), -32768, 32767)));
      }
    }
  }
  return bands;
}

TEST(Coeffs, RandomBandListsRoundTrip) {
  std::mt19937 rng(11);
  for (int round = 0; round < 150; ++round) {
    const Bands bands = random_bands(rng);
    const auto stream = encode(bands);
    ASSERT_EQ(stream[0], bands.size());
    for (size_t i = 0; i < bands.size(); ++i) EXPECT_EQ(stream[1 + i], band_width(bands[i]));
    // After the count and width bytes, the block has an even length.
    EXPECT_EQ((stream.size() - 1 - bands.size()) % 2, 0u);
    EXPECT_EQ(decode_coeffs(stream, lengths_of(bands)), bands) << round;
  }
}

TEST(Coeffs, MillionZerosDecode) {
  const Bands bands{std::vector<int16_t>(1000000, 0)};
  const auto stream = encode(bands);
  EXPECT_LT(stream.size(), 1000u);
  const std::vector<size_t> lengths{1000000};
  EXPECT_EQ(decode_coeffs(stream, lengths), bands);
}

TEST(Coeffs, EveryShorterStreamIsTruncated) {
  const Bands bands{{1, -2, 0, 0, 7}, std::vector<int16_t>(300, 0), {}, {100, -100, 3, 0, 0, 0, 1, -1}};
  const auto stream = encode(bands);
  // Every proper prefix, empty included, must be Truncated.
  for (size_t size = 0; size < stream.size(); ++size) {
    EXPECT_EQ(decode_coeffs(std::span(stream).first(size), lengths_of(bands)),
              std::unexpected(DecodeError::Truncated))
        << size;
  }
}

TEST(Coeffs, DamagedStreamsGiveAnErrorOrBandsOfTheExpectedLengths) {
  std::mt19937 rng(5);
  Bands bands{std::vector<int16_t>(2000, 0), {}, std::vector<int16_t>(700, 0)};
  for (auto& v : bands[0]) v = static_cast<int16_t>(rng() % 9 == 0 ? rng() % 41 - 20 : 0);
  for (auto& v : bands[2]) v = static_cast<int16_t>(rng() % 2000 - 1000);
  const auto stream = encode(bands);
  const auto lengths = lengths_of(bands);
  for (size_t pos = 0; pos < stream.size(); ++pos) {
    for (const uint8_t mask : {uint8_t(1u << (rng() % 8)), uint8_t(0xFF)}) {
      Bytes damaged = stream;
      damaged[pos] ^= mask;
      const auto decoded = decode_coeffs(damaged, lengths);
      if (decoded) {
        ASSERT_EQ(decoded->size(), lengths.size());
        for (size_t i = 0; i < lengths.size(); ++i) EXPECT_EQ((*decoded)[i].size(), lengths[i]);
      }
    }
  }
  for (int round = 0; round < 200; ++round) {
    Bytes noise(6 + rng() % 200);
    for (auto& byte : noise) byte = static_cast<uint8_t>(rng());
    // Count 3 and widths 0 to 16 let noise pass the header checks, so the block decoder itself
    // meets random bytes.
    noise[0] = 3;
    for (size_t i = 1; i <= 3; ++i) noise[i] %= 17;
    const auto decoded = decode_coeffs(noise, lengths);
    if (decoded) {
      EXPECT_EQ((*decoded)[2].size(), lengths[2]);
    }
  }
}

// Every decision checked, one at a time: the decoder's unchecked runs must agree with this on any
// block, in values and in where the words run out. `stream` has valid widths and a block.
std::expected<Bands, DecodeError> decode_one_decision_at_a_time(std::span<const uint8_t> stream,
                                                                const std::vector<size_t>& lengths) {
  // Widths are read straight from the bytes after the count; the caller vouches they are valid.
  const std::vector<uint32_t> widths(stream.begin() + 1, stream.begin() + 1 + static_cast<ptrdiff_t>(lengths.size()));
  const Layout layout = assign_contexts(widths);
  // At least one context, so an empty band list still builds a decoder.
  BinDec dec(stream.subspan(1 + lengths.size()), std::max<size_t>(layout.total, 1));
  Bands bands;
  for (size_t i = 0; i < lengths.size(); ++i) {
    const size_t base = layout.offsets[i];
    auto& band = bands.emplace_back();
    uint32_t flag = 0;
    while (band.size() < lengths[i]) {
      // The flag context is picked by the previous value's flag and restarts at 0 for each band.
      const auto nonzero = dec.decode_bit(base + flag);
      if (!nonzero) return std::unexpected(nonzero.error());
      flag = *nonzero;
      if (!flag) {
        band.push_back(0);
        continue;
      }
      const auto negative = dec.decode_bit(base + kSign);
      if (!negative) return std::unexpected(negative.error());
      const auto node = dec.decode_tree(base + kTree, widths[i]);
      if (!node) return std::unexpected(node.error());
      // A leaf node 2^w + v gives magnitude v + 1: width 3 maps nodes 8 to 15 to 1 to 8, and width
      // 0 gives node 1, magnitude 1.
      const uint32_t magnitude = *node - (1u << widths[i]) + 1;
      // Negation goes through uint16, so magnitude 32768 becomes -32768.
      band.push_back(static_cast<int16_t>(static_cast<uint16_t>(*negative ? 0u - magnitude : magnitude)));
    }
  }
  return bands;
}

TEST(Coeffs, RunsAgreeWithOneDecisionAtATimeOnCutAndDamagedBlocks) {
  std::mt19937 rng(23);
  for (int round = 0; round < 8; ++round) {
    const Bands bands = random_bands(rng);
    const auto stream = encode(bands);
    const auto lengths = lengths_of(bands);
    const size_t block_start = 1 + bands.size();
    // Every cut from just after the block's state bytes to the full stream, then one-bit flips
    // inside the block. The results, errors included, must be identical.
    for (size_t size = block_start + kStateBytes; size <= stream.size(); ++size) {
      const auto cut = std::span(stream).first(size);
      ASSERT_EQ(decode_coeffs(cut, lengths), decode_one_decision_at_a_time(cut, lengths)) << round << " " << size;
    }
    for (size_t pos = block_start; pos < stream.size(); ++pos) {
      Bytes damaged = stream;
      damaged[pos] ^= static_cast<uint8_t>(1u << (rng() % 8));
      ASSERT_EQ(decode_coeffs(damaged, lengths), decode_one_decision_at_a_time(damaged, lengths)) << round << " " << pos;
    }
  }
}

}  // namespace
}  // namespace tidewell
