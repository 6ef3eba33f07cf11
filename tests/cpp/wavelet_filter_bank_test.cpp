// The 8-tap filter banks: the taps themselves, the periodic window, band lengths, the odd-length
// reconstruction.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "src/engines/wavelet/transform/filter_bank.hpp"
#include "src/engines/wavelet/transform/wavelet.hpp"

namespace tidewell::wavelet {
namespace {

// Pairs a family with its double-precision low-pass taps, the float taps the transform uses, and
// three tabulated reference values.
struct Bank {
  const char* name;
  Family family;
  const std::array<double, 8>& low;
  const FilterTaps& taps;
  std::array<double, 3> published;  // h[0], h[1], h[7] as usually tabulated
};

// Only the two 8-tap families appear here; the lifting families have their own tests.
const Bank kBanks[] = {
    {"db4", Family::Db4, kDaubechies4Low, daubechies4_taps(),
     {0.2303778133088965, 0.7148465705529157, -0.010597401785069032}},
    {"sym4", Family::Sym4, kSymlet4Low, symlet4_taps(),
     {0.0322231006040427, -0.012603967262037833, -0.07576571478927333}},
};

// Builds the quadrature mirror g[k] = (-1)^k h[7 - k]. Tap 0 is low[7] and tap 1 is -low[6].
double high_tap(const std::array<double, 8>& low, int k) {
  return (k % 2 == 0 ? 1.0 : -1.0) * low[7 - k];
}

// Checks that the low taps sum to sqrt(2) and are orthonormal at even shifts 0 to 3. It also
// checks that the high filter gives zero moments for k^0 to k^3. The looser 1e-11 bound allows for
// k^3 reaching 343.
TEST(FilterBankTaps, AreOrthonormalWithFourVanishingMoments) {
  for (const Bank& bank : kBanks) {
    SCOPED_TRACE(bank.name);
    double sum = 0.0;
    for (double h : bank.low) sum += h;
    EXPECT_NEAR(sum, std::sqrt(2.0), 1e-14);
    for (int shift = 0; shift < 4; ++shift) {
      double product = 0.0;
      for (int k = 0; k + 2 * shift < 8; ++k) product += bank.low[k] * bank.low[k + 2 * shift];
      EXPECT_NEAR(product, shift == 0 ? 1.0 : 0.0, 1e-14) << "shift " << shift;
    }
    for (int power = 0; power < 4; ++power) {
      double moment = 0.0;
      for (int k = 0; k < 8; ++k) moment += std::pow(k, power) * high_tap(bank.low, k);
      EXPECT_NEAR(moment, 0.0, 1e-11) << "moment " << power;
    }
  }
}

// The double table must match the published values closely and round to the same floats. The float
// taps the transform uses must equal the double taps rounded to float.
TEST(FilterBankTaps, MatchThePublishedOrderAndRoundToFloat) {
  for (const Bank& bank : kBanks) {
    SCOPED_TRACE(bank.name);
    // The tabulated values carry errors of a few 1e-13.
    EXPECT_NEAR(bank.low[0], bank.published[0], 1e-12);
    EXPECT_NEAR(bank.low[1], bank.published[1], 1e-12);
    EXPECT_NEAR(bank.low[7], bank.published[2], 1e-12);
    EXPECT_EQ(static_cast<float>(bank.low[0]), static_cast<float>(bank.published[0]));
    EXPECT_EQ(static_cast<float>(bank.low[1]), static_cast<float>(bank.published[1]));
    EXPECT_EQ(static_cast<float>(bank.low[7]), static_cast<float>(bank.published[2]));
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(bank.taps.low[k], static_cast<float>(bank.low[k])) << k;
      EXPECT_EQ(bank.taps.high[k], static_cast<float>(high_tap(bank.low, k))) << k;
    }
  }
}

TEST(FilterBankForward, WindowsWrapAroundBothEnds) {
  // On 1..8, output i filters x~[2i - 6 .. 2i + 1]: output 0 sees 3..8,1,2 and output 6 sees
  // 7,8,1..6; output 3 lies inside the signal.
  const std::vector<float> x = {1, 2, 3, 4, 5, 6, 7, 8};
  // Each row is the periodic window that one of `outputs` filters, with taps applied in order 0 to
  // 7.
  const std::array<std::array<double, 8>, 3> windows = {{
      {3, 4, 5, 6, 7, 8, 1, 2},
      {1, 2, 3, 4, 5, 6, 7, 8},
      {7, 8, 1, 2, 3, 4, 5, 6},
  }};
  const size_t outputs[] = {0, 3, 6};
  for (const Bank& bank : kBanks) {
    SCOPED_TRACE(bank.name);
    auto levels = Transform(bank.family).forward(x, 1);
    ASSERT_TRUE(levels.has_value()) << levels.error().message;
    // Eight samples give 7 outputs per band. This fits floor((n + 7) / 2), as do the 20 to 13 and
    // 13 to 10 lengths below.
    ASSERT_EQ((*levels)[0].approx.size(), 7u);
    for (size_t w = 0; w < windows.size(); ++w) {
      double approx = 0.0;
      double detail = 0.0;
      for (int k = 0; k < 8; ++k) {
        approx += bank.low[k] * windows[w][k];
        detail += high_tap(bank.low, k) * windows[w][k];
      }
      // The transform runs in float and is checked against double sums, hence 1e-5.
      EXPECT_NEAR((*levels)[0].approx[outputs[w]], approx, 1e-5) << "output " << outputs[w];
      EXPECT_NEAR((*levels)[0].detail[outputs[w]], detail, 1e-5) << "output " << outputs[w];
    }
  }
}

// The lengths `band_lengths` predicts must equal the sizes the forward transform actually produces
// at each level.
TEST(FilterBankForward, BandLengthsOfTwoLevelsOnTwentySamples) {
  const Transform transform(Family::Db4);
  EXPECT_EQ(transform.band_lengths(20).approx, 13u);
  EXPECT_EQ(transform.band_lengths(20).detail, 13u);
  EXPECT_EQ(transform.band_lengths(13).approx, 10u);
  EXPECT_EQ(transform.band_lengths(13).detail, 10u);
  auto levels = transform.forward(std::vector<float>(20, 0.5f), 2);
  ASSERT_TRUE(levels.has_value()) << levels.error().message;
  ASSERT_EQ(levels->size(), 2u);
  EXPECT_EQ((*levels)[0].approx.size(), 13u);
  EXPECT_EQ((*levels)[0].detail.size(), 13u);
  EXPECT_EQ((*levels)[1].approx.size(), 10u);
  EXPECT_EQ((*levels)[1].detail.size(), 10u);
}

// Nine samples give approximations of length (9 + 7) / 2 = 8, and the inverse returns 10 values.
// The first 9 are the input and the tenth repeats x[0] periodically.
TEST(FilterBankInverse, OddInputGetsThePeriodicContinuationAppended) {
  const std::vector<float> x = {0.5f, -1.0f, 2.0f, 0.25f, 3.0f, -0.75f, 1.5f, 0.0f, 2.5f};
  for (const Bank& bank : kBanks) {
    SCOPED_TRACE(bank.name);
    const Transform transform(bank.family);
    auto levels = transform.forward(x, 1);
    ASSERT_TRUE(levels.has_value()) << levels.error().message;
    const std::span<const float> details[] = {(*levels)[0].detail};
    auto back = transform.inverse((*levels)[0].approx, details);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    ASSERT_EQ(back->size(), x.size() + 1);
    for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR((*back)[j], x[j], 1e-5f) << j;
    EXPECT_NEAR(back->back(), x[0], 1e-5f);
  }
}

}  // namespace
}  // namespace tidewell::wavelet
