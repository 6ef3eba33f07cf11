// One level of the CDF 5/3 and CDF 9/7 lifting transforms against the lifting steps worked in
// double precision, and the constants they rest on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "src/engines/wavelet/transform/lifting.hpp"
#include "src/engines/wavelet/transform/wavelet.hpp"

namespace tidewell::wavelet {
namespace {

// Full-precision lifting constants: predict, update, predict, update.
const std::vector<double> kCdf53Steps = {-0.5, 0.25};
// Ordered as the steps run: predict, update, predict, update. Each step is applied to the
// interleaved signal by `reference_forward`.
const std::vector<double> kCdf97Steps = {-1.586134342059923558, -0.05298011857296141462,
                                         0.8829110755309332959, 0.4435068520439711521};
// Approximations are multiplied by this factor and details divided by it.
const double kCdf97K = 1.149604398860241160;

// `s` collects the even positions (approximation), and `d` the odd positions (detail).
struct Bands {
  std::vector<double> s;
  std::vector<double> d;
};

// Works on the interleaved signal, mirroring x[-1] to x[1] and x[m] to x[m - 2].
Bands reference_forward(std::vector<double> x, const std::vector<double>& steps, double k) {
  // The mirror reflects indices at both ends: with m = 5, index -1 reads 1 and index 5 reads 3.
  // Callers start m at the family's minimum input.
  const auto m = static_cast<int64_t>(x.size());
  auto mirror = [m](int64_t j) { return j < 0 ? -j : j >= m ? 2 * (m - 1) - j : j; };
  for (size_t step = 0; step < steps.size(); ++step) {
    // Even-numbered steps (predict) change odd positions; odd-numbered steps (update) change even
    // positions.
    for (int64_t j = step % 2 == 0 ? 1 : 0; j < m; j += 2) {
      x[j] += steps[step] * (x[mirror(j - 1)] + x[mirror(j + 1)]);
    }
  }
  Bands bands;
  for (int64_t j = 0; j < m; ++j) {
    // For CDF 5/3 the factor is 1, so the bands are taken unscaled.
    if (j % 2 == 0) {
      bands.s.push_back(x[j] * k);
    } else {
      bands.d.push_back(x[j] / k);
    }
  }
  return bands;
}

// If the transform fails, this records a test failure and returns an empty Level. The size checks
// that follow then fail instead of reading a missing value.
Level forward_one(Family family, const std::vector<float>& x) {
  auto levels = Transform(family).forward(x, 1);
  EXPECT_TRUE(levels.has_value()) << levels.error().message;
  return levels.has_value() ? (*levels)[0] : Level{};
}

// The tolerance is relative for magnitudes above 1 and absolute below.
void expect_close(std::span<const float> actual, const std::vector<double>& expected, double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(actual[i], expected[i], tolerance * std::max(1.0, std::abs(expected[i]))) << i;
  }
}

// Each constant must equal its double value rounded to float, and lie within one float step of a
// shorter decimal. The inverse scale is 1/K taken in double, then rounded.
TEST(Cdf97Constants, AreTheRoundedLiftingCoefficients) {
  const float from_decimals[] = {-1.586134342f, -0.05298011854f, 0.8829110762f, 0.4435068522f,
                                 1.149604398f};
  const float constants[] = {kCdf97Alpha, kCdf97Beta, kCdf97Gamma, kCdf97Delta, kCdf97Scale};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(constants[i], static_cast<float>(kCdf97Steps[i])) << i;
    EXPECT_NEAR(constants[i], from_decimals[i], 1e-7f * std::abs(from_decimals[i])) << i;
  }
  EXPECT_EQ(kCdf97Scale, static_cast<float>(kCdf97K));
  EXPECT_NEAR(kCdf97Scale, from_decimals[4], 1e-7f);
  EXPECT_EQ(kCdf97InverseScale, static_cast<float>(1.0 / kCdf97K));
}

TEST(Cdf53Forward, HandWorkedValues) {
  // Odd length: the last approximation sees the last detail twice.
  Level odd = forward_one(Family::Cdf53, {1, 4, 2, 8, 5});
  EXPECT_EQ(odd.approx, (std::vector<float>{2.25f, 3.75f, 7.25f}));
  EXPECT_EQ(odd.detail, (std::vector<float>{2.5f, 4.5f}));
  // Even length: the last detail is x[m - 1] - x[m - 2].
  Level even = forward_one(Family::Cdf53, {1, 4, 2, 8});
  EXPECT_EQ(even.approx, (std::vector<float>{2.25f, 4.125f}));
  EXPECT_EQ(even.detail, (std::vector<float>{2.5f, 6.0f}));
}

TEST(LiftingForward, MatchesTheStepsWorkedInDouble) {
  struct Case {
    Family family;
    const std::vector<double>& steps;
    double k;
  };
  const Case cases[] = {{Family::Cdf53, kCdf53Steps, 1.0}, {Family::Cdf97, kCdf97Steps, kCdf97K}};
  const std::vector<float> signal = {0.3f, -1.2f, 2.5f, 0.9f, -0.4f, 1.7f, 3.1f, -2.2f, 0.6f, 1.1f, -0.8f};
  for (const Case& c : cases) {
    // Every length from the family minimum to 11 is tried, so both odd and even right borders are
    // checked.
    for (size_t m = Transform(c.family).min_level_input(); m <= signal.size(); ++m) {
      SCOPED_TRACE("family " + std::to_string(static_cast<int>(c.family)) + " m " + std::to_string(m));
      const std::vector<float> x(signal.begin(), signal.begin() + m);
      const Bands expected = reference_forward(std::vector<double>(x.begin(), x.end()), c.steps, c.k);
      const Level level = forward_one(c.family, x);
      expect_close(level.approx, expected.s, 1e-5);
      expect_close(level.detail, expected.d, 1e-5);
    }
  }
}

TEST(Cdf97Forward, ConstantAndRampGiveNoDetail) {
  // A constant passes with gain sqrt(2); away from the borders a ramp leaves no detail either.
  const Level flat = forward_one(Family::Cdf97, std::vector<float>(9, 0.75f));
  for (float s : flat.approx) EXPECT_NEAR(s, 0.75 * std::sqrt(2.0), 1e-6);
  for (float d : flat.detail) EXPECT_NEAR(d, 0.0, 1e-6);
  std::vector<float> ramp(16);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.125f * static_cast<float>(i);
  const Level sloped = forward_one(Family::Cdf97, ramp);
  // Details 0, 1, 6 and 7 of the 8 touch the mirrored borders, so only the inner ones are required
  // to vanish.
  for (size_t i = 2; i < 6; ++i) EXPECT_NEAR(sloped.detail[i], 0.0, 1e-6) << i;
}

TEST(Cdf97Forward, BandLengthsOnElevenSamples) {
  // The lifting split gives ceil(n / 2) approximations and floor(n / 2) details, so 11 gives 6 and
  // 5.
  EXPECT_EQ(Transform(Family::Cdf97).band_lengths(11).approx, 6u);
  EXPECT_EQ(Transform(Family::Cdf97).band_lengths(11).detail, 5u);
  const Level level = forward_one(Family::Cdf97, std::vector<float>(11, 1.0f));
  EXPECT_EQ(level.approx.size(), 6u);
  EXPECT_EQ(level.detail.size(), 5u);
}

}  // namespace
}  // namespace tidewell::wavelet
