// Level choice, quantiser, dead zone and dequantiser.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <bit>
#include <limits>
#include <random>
#include <vector>

#include "src/engines/wavelet/buffer/write/analysis.hpp"
#include "src/engines/wavelet/buffer/write/quantiser.hpp"
#include "src/engines/wavelet/buffer/read/reconstruct.hpp"
#include "src/engines/wavelet/buffer/method_transform.hpp"

namespace tidewell {
namespace {

// Each row gives n and the expected level count for method codes 0 to 3, in the column order of
// the inline note. Rows sit on both sides of each point where a count changes: all four rise from
// 1 to 2 between 19 and 20 and fall back to 3 at 80. The families part ways between 96 and 2559,
// and all stay at 8 from 2560 up to the largest 32-bit signed value.
TEST(PickLevels, BoundariesOfEveryFamily) {
  struct Case {
    size_t n;
    uint8_t levels[4];  // cdf53, cdf97, db4, sym4
  };
  const Case cases[] = {
      {1, {1, 1, 1, 1}},        {19, {1, 1, 1, 1}},       {20, {2, 2, 2, 2}},       {39, {2, 2, 2, 2}},
      {40, {3, 3, 3, 3}},       {59, {3, 3, 3, 3}},       {60, {4, 4, 4, 4}},       {79, {4, 4, 4, 4}},
      {80, {3, 3, 3, 3}},       {95, {3, 3, 3, 3}},       {96, {4, 3, 3, 3}},       {127, {4, 3, 3, 3}},
      {128, {4, 3, 4, 4}},      {159, {4, 3, 4, 4}},      {160, {4, 4, 4, 4}},      {1000, {7, 6, 6, 6}},
      {1535, {7, 7, 7, 7}},     {1536, {8, 7, 7, 7}},     {2047, {8, 7, 7, 7}},     {2048, {8, 7, 8, 8}},
      {2559, {8, 7, 8, 8}},     {2560, {8, 8, 8, 8}},     {1000000, {8, 8, 8, 8}},  {2147483647, {8, 8, 8, 8}},
  };
  for (const auto& c : cases) {
    for (uint8_t method = 0; method < 4; ++method) {
      // The loop index is both the method code and the column of levels, so the columns must
      // follow the Method codes.
      EXPECT_EQ(pick_levels(c.n, static_cast<Method>(method)), c.levels[method]) << "n=" << c.n << " method=" << int(method);
    }
  }
}

TEST(PickLevels, KeepsEveryLevelInputAtTheFamilyMinimum) {
  // With padding to the filter length, no level's input falls below what the forward accepts.
  for (uint8_t method = 0; method < 4; ++method) {
    const wavelet::Transform t = transform_of(static_cast<Method>(method));
    for (size_t n = 1; n < 5000; ++n) {
      // The length starts as n padded up to the filter length. At each level it is checked against
      // the family minimum and then replaced by the approximation length from band_lengths; CDF
      // 5/3 at n = 1 starts from 6.
      size_t m = std::max(n, t.filter_length());
      for (uint8_t k = 0; k < pick_levels(n, static_cast<Method>(method)); ++k) {
        ASSERT_GE(m, t.min_level_input()) << "n=" << n << " method=" << int(method);
        m = t.band_lengths(m).approx;
      }
    }
  }
}

TEST(DeadZone, ThresholdTable) {
  // Rows are scales 6 to 12 and columns are the three cutoff codes; scale 11 with Medium reads row
  // 5, column 1, which gives 6.
  const uint16_t expected[7][3] = {{0, 0, 0}, {0, 0, 0}, {1, 3, 7}, {1, 3, 7}, {2, 6, 14}, {2, 6, 14}, {3, 9, 21}};
  for (uint8_t scale = 6; scale <= 12; ++scale) {
    for (uint8_t cutoff = 0; cutoff < 3; ++cutoff) {
      EXPECT_EQ(dead_zone_threshold(scale, static_cast<Cutoff>(cutoff)), expected[scale - 6][cutoff]);
    }
    EXPECT_EQ(dead_zone_threshold(scale, static_cast<Cutoff>(9)), expected[scale - 6][0]);  // unknown codes behave as low
  }
}

TEST(DeadZone, ZeroesSmallMagnitudesOnly) {
  std::vector<int16_t> detail{-6, -5, 5, 6, 0, -32768, 32767};
  // With threshold 6, magnitudes of 5 go to zero while 6 stays, so only magnitudes strictly below
  // the threshold are cleared; -32768 and 32767 pass through unchanged.
  apply_dead_zone(detail, dead_zone_threshold(11, Cutoff::Medium));
  EXPECT_EQ(detail, (std::vector<int16_t>{-6, 0, 0, 6, 0, -32768, 32767}));
  std::vector<int16_t> extreme{-32768, -20, 20, 21};
  // With threshold 21, plus and minus 20 are cleared, while 21 and the most negative int16 are
  // kept.
  apply_dead_zone(extreme, dead_zone_threshold(12, Cutoff::High));
  EXPECT_EQ(extreme, (std::vector<int16_t>{-32768, 0, 0, 21}));
  std::vector<int16_t> untouched{1, -1};
  // Scale 7 gives threshold 0 at every cutoff, so nothing is cleared.
  apply_dead_zone(untouched, dead_zone_threshold(7, Cutoff::High));
  EXPECT_EQ(untouched, (std::vector<int16_t>{1, -1}));
}

TEST(Quantiser, RoundsHalfAwayAndSaturates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // With multiplier 1 the outputs are the rounded inputs. Ties go away from zero (2.5 to 3, -0.5
  // to -1), and the float just below 0.5 goes to 0, where adding 0.5 and truncating would give 1
  // because that float sum rounds up. Anything past the int16 range, infinities included,
  // saturates, and NaN gives 32767.
  const std::vector<float> values{2.5f, -2.5f, 0.49999997f, 32767.5f, -1e9f, nan, 0.5f, -0.5f, 32766.5f, inf, -inf,
                                  -32768.4f, -32768.5f, 1.4999999f};
  const std::vector<int16_t> expected{3, -3, 0, 32767, -32768, 32767, 1, -1, 32767, 32767, -32768, -32768, -32768, 1};
  std::vector<int16_t> out(values.size());
  quantise(values, 1.0f, out.data());
  EXPECT_EQ(out, expected);
}

TEST(Quantiser, AgreesWithRoundingHalfAwayFromZero) {
  // Every neighbour of every half-integer across the 16-bit range and beyond, plus random bit
  // patterns, against the plain definition.
  std::vector<float> values;
  // Each k contributes k + 0.5, its two float neighbours and k itself, covering ties and the
  // values just beside them past both ends of the int16 range.
  for (int k = -70000; k <= 70000; ++k) {
    const float half = k + 0.5f;
    values.insert(values.end(), {half, std::nextafter(half, -1e9f), std::nextafter(half, 1e9f), float(k)});
  }
  std::mt19937 rng(5);
  // A million random bit patterns include NaNs and subnormals as well as ordinary values.
  for (int i = 0; i < 1000000; ++i) values.push_back(std::bit_cast<float>(static_cast<uint32_t>(rng())));
  std::vector<int16_t> out(values.size());
  quantise(values, 1.0f, out.data());
  for (size_t i = 0; i < values.size(); ++i) {
    const float r = std::round(values[i]);
    // The reference rounds half away from zero, maps NaN to 32767 and clamps to the int16 range
    // before converting.
    const int16_t expected = std::isnan(r) ? 32767 : static_cast<int16_t>(std::clamp(r, -32768.0f, 32767.0f));
    ASSERT_EQ(out[i], expected) << values[i];
  }
}

TEST(Quantiser, MultipliesInSinglePrecisionFirst) {
  // 0.00146484375 * 2048 is exactly 3; a value a hair below the half rounds down.
  std::vector<int16_t> out(3);
  // 0.00146484375 is 3/2048 and 0.000244140625 is 1/4096, so multiplier 2048 gives exactly 3 and
  // the tie 0.5, which rounds to 1. The next float down gives a product just under 0.5, which
  // rounds to 0.
  const std::vector<float> values{0.00146484375f, 0.000244140625f, std::nextafter(0.000244140625f, 0.0f)};
  quantise(values, 2048.0f, out.data());
  EXPECT_EQ(out, (std::vector<int16_t>{3, 1, 0}));
}

TEST(Dequantiser, MultipliesByTheReciprocal) {
  const std::vector<int16_t> q{3, 0, -32768, 32767};
  std::vector<float> out(q.size());
  // With multiplier 2048, 3 gives 3/2048, 0 gives positive zero rather than -0, and -32768 gives
  // -16.
  dequantise(q, 2048.0f, out.data());
  EXPECT_EQ(out[0], 0.00146484375f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_FALSE(std::signbit(out[1]));
  EXPECT_EQ(out[2], -16.0f);
  // A multiplier whose reciprocal is inexact: the result is q * (1/m), not q / m.
  dequantise(q, 3.0f, out.data());
  // The reference is built from the same float reciprocal, so a dequantiser dividing by 3 fails
  // wherever the two results differ.
  const float inv = 1.0f / 3.0f;
  EXPECT_EQ(out[0], 3.0f * inv);
  EXPECT_EQ(out[3], 32767.0f * inv);
}

TEST(Multiplier, IsTwoToTheScale) {
  // Scales 6, 11 and 12 give 2^6, 2^11 and 2^12.
  EXPECT_EQ(default_multiplier(6), 64.0f);
  EXPECT_EQ(default_multiplier(11), 2048.0f);
  EXPECT_EQ(default_multiplier(12), 4096.0f);
}

}  // namespace
}  // namespace tidewell
