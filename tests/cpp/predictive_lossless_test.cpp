// Lossless coding: floats come back bit for bit whatever they hold, the integers behind scaled
// floats are found and coded as integers, and scaling by a power of two moves the size by bytes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/cpp/predictive_signals.hpp"

namespace tidewell::predictive {
namespace {

using testing::make_signal;
using testing::noise;
using testing::round_trip;
using testing::Shape;

template <class T>
std::vector<T> with_specials(std::vector<T> x) {
  using L = std::numeric_limits<T>;
  const T specials[] = {T(0.0),        T(-0.0),      L::denorm_min(), -L::denorm_min(), L::min() / 2, L::min(),
                        -L::min(),     L::max(),     L::lowest(),     T(1e-30),         T(-1e30),     T(1e30),
                        L::epsilon(), T(-0.0),      T(0.0)};
  for (size_t i = 0; i < x.size(); i += 37) x[i] = specials[(i / 37) % std::size(specials)];
  return x;
}

TEST(PredictiveLossless, SpecialValuesComeBackBitForBit) {
  round_trip(with_specials(make_signal<float>(Shape::Recording, 3000)), 0.0, "float32 specials");
  round_trip(with_specials(make_signal<double>(Shape::Recording, 3000)), 0.0, "float64 specials");
  // Beyond the float32 range, and tiny.
  std::vector<double> wide(2000);
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = (1 + noise(i)) * (i % 2 ? 1e300 : 1e-300);
  round_trip(wide, 0.0, "float64 beyond float32");
  std::vector<float> all_zero_signs(500);
  for (size_t i = 0; i < all_zero_signs.size(); ++i) all_zero_signs[i] = i % 3 ? 0.0f : -0.0f;
  round_trip(all_zero_signs, 0.0, "signed zeros");
}

TEST(PredictiveLossless, SpecialValuesStayWithinALossyBound) {
  round_trip(with_specials(make_signal<double>(Shape::Recording, 3000)), 1e-3, "float64 specials, lossy");
  auto f = make_signal<float>(Shape::Noise, 3000);
  for (size_t i = 0; i < f.size(); i += 11) f[i] = i % 2 ? FLT_MAX : -FLT_MAX;
  round_trip(f, 0.5, "float32 extremes, lossy");
}

// ADC counts converted to physical units (the way SciPy's ECG is (counts - 1024) / 200.0) code as
// the integers behind them: within a few bytes of those integers coded as such.
TEST(PredictiveLossless, ScaledIntegersCodeAsIntegers) {
  std::vector<int16_t> counts(20000);
  for (size_t i = 0; i < counts.size(); ++i) {
    counts[i] = static_cast<int16_t>(std::lround(700 * std::sin(0.013 * static_cast<double>(i)) + 40 * noise(i)) - 1024);
  }
  const auto as_counts = round_trip(counts, 0.0, "counts");
  std::vector<double> millivolts(counts.size());
  std::vector<float> pcm(counts.size());
  for (size_t i = 0; i < counts.size(); ++i) {
    millivolts[i] = counts[i] / 200.0;
    pcm[i] = static_cast<float>(counts[i]) / 32768.0f;
  }
  const auto as_millivolts = round_trip(millivolts, 0.0, "millivolts");
  const auto as_pcm = round_trip(pcm, 0.0, "PCM in floats");
  EXPECT_LE(as_millivolts.size(), as_counts.size() + 16);
  EXPECT_LE(as_pcm.size(), as_counts.size() + 16);
  // A bound below the counts' spacing keeps them exact, and still codes as counts.
  EXPECT_LE(round_trip(millivolts, 0.002, "millivolts below a count").size(), as_counts.size() + 16);

  // float32 arrays, as recorders and conversion scripts make them: the float32 rounding of each
  // value hides the step from a plain look at the gaps; an offset; a decimal; negative zeros and
  // a stray value among them (stored aside, and costing the prediction around them in the
  // representations of version 1, which keep their bytes).
  const struct {
    const char* what;
    float (*physical)(int16_t);
  } conversions[] = {
      {"(counts - 1024) / 200", [](int16_t c) { return static_cast<float>((c - 1024) / 200.0); }},
      {"counts * float32(0.005)", [](int16_t c) { return static_cast<float>(c) * 0.005f; }},
      {"counts * 3.3 / 65535 + 1.65", [](int16_t c) { return static_cast<float>(c * 3.3 / 65535 + 1.65); }},
      {"float32 counts * 3.3 / 65535 + 1.65",
       [](int16_t c) { return static_cast<float>(c) * static_cast<float>(3.3 / 65535) + 1.65f; }},
      {"counts * 2.5 / 32768", [](int16_t c) { return static_cast<float>(c * 2.5 / 32768); }},
      {"tenths", [](int16_t c) { return static_cast<float>(c / 10.0); }},
  };
  for (const auto& c : conversions) {
    std::vector<float> x(counts.size());
    for (size_t i = 0; i < counts.size(); ++i) x[i] = c.physical(counts[i]);
    EXPECT_LE(round_trip(x, 0.0, c.what).size(), as_counts.size() + 40) << c.what;
    for (size_t i = 0; i < x.size(); i += 1999) x[i] = x[i] == 0 ? -0.0f : 0.1234567f;
    EXPECT_LE(round_trip(x, 0.0, c.what).size(), as_counts.size() + 40 + 64 * (x.size() / 1999 + 1)) << c.what;
  }
}

// Integers with their low bits all zero, or on any other step and offset, code as the smaller
// integers, lossless and at a bound of a few steps.
TEST(PredictiveLossless, IntegersOnALatticeCodeAsTheirCounts) {
  const auto counts = make_signal<int16_t>(Shape::Recording, 20000);
  std::vector<int32_t> shifted(counts.size()), odd(counts.size());
  for (size_t i = 0; i < counts.size(); ++i) {
    shifted[i] = counts[i] * 65536;
    odd[i] = counts[i] * 6 + 5;
  }
  const auto as_counts = round_trip(counts, 0.0, "counts").size();
  EXPECT_LE(round_trip(shifted, 0.0, "shifted").size(), as_counts + 16);
  EXPECT_LE(round_trip(odd, 0.0, "six steps").size(), as_counts + 16);
  EXPECT_LE(round_trip(shifted, 3 * 65536.0, "shifted, a bound of three steps").size(),
            round_trip(counts, 3.0, "counts, three").size() + 16);
}

TEST(PredictiveLossless, IntegersBelowOneCountAreLossless) {
  const auto x = make_signal<int32_t>(Shape::Recording, 5000);
  EXPECT_EQ(round_trip(x, 0.999, "0.999 counts"), round_trip(x, 0.0, "lossless"));
}

// Scaling by 2^k changes a stream by its scale field at most, lossless or lossy (with the bound
// scaled alike), from 1e-30 to 1e30 and past the float32 range.
TEST(PredictiveLossless, PowersOfTwoMoveTheSizeByBytes) {
  const auto x = make_signal<double>(Shape::Recording, 20000);
  std::vector<float> f(x.size());
  for (size_t i = 0; i < x.size(); ++i) f[i] = std::ldexp(std::round(std::ldexp(x[i], 10)), -10);
  const auto lossless = round_trip(f, 0.0, "float32").size();
  const auto lossy = round_trip(x, 0.01, "float64").size();
  for (const int k : {-100, -60, -10, 3, 60, 100, 900}) {
    std::vector<double> scaled(x.size());
    for (size_t i = 0; i < x.size(); ++i) scaled[i] = std::ldexp(x[i], k);
    const auto s = round_trip(scaled, std::ldexp(0.01, k), "float64 2^" + std::to_string(k)).size();
    EXPECT_LE(s, lossy + 4) << k;
    EXPECT_GE(s + 4, lossy) << k;
    if (std::abs(k) <= 100) {
      std::vector<float> g(f.size());
      for (size_t i = 0; i < f.size(); ++i) g[i] = std::ldexp(f[i], k);
      const auto t = round_trip(g, 0.0, "float32 2^" + std::to_string(k)).size();
      EXPECT_LE(t, lossless + 4) << k;
      EXPECT_GE(t + 4, lossless) << k;
    }
  }
}

}  // namespace
}  // namespace tidewell::predictive
