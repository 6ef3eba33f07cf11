// Forward then inverse returns every signal to within single-precision rounding, for every
// family, 1 to 8 levels, at the shortest accepted lengths and beyond (past the blocks the lifting runs in), odd and even.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <vector>

#include "src/engines/wavelet/transform/wavelet.hpp"

namespace tidewell::wavelet {
namespace {

// Signals lie in [0, 1] as the codec normalises them. Rounding over 8 levels stays near 1.5e-6
// (CDF 9/7, about 25 float steps at 1.0); a wrong tap, constant or border is off by far more.
constexpr float kTolerance = 4e-6f;

const Family kFamilies[] = {Family::Cdf53, Family::Cdf97, Family::Db4, Family::Sym4};

// The shortest signal that `levels` forward levels accept.
size_t shortest_input(const Transform& transform, size_t levels) {
  for (size_t n = 1;; ++n) {
    size_t m = n;
    size_t level = 0;
    while (level < levels && m >= transform.min_level_input()) {
      m = transform.band_lengths(m).approx;
      ++level;
    }
    if (level == levels) return n;
  }
}

std::vector<float> random_signal(size_t n, std::mt19937& rng) {
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  std::vector<float> x(n);
  for (float& v : x) v = uniform(rng);
  return x;
}

TEST(WaveletRoundTrip, EveryFamilyAndLevelCount) {
  std::mt19937 rng(20240611);
  for (Family family : kFamilies) {
    const Transform transform(family);
    for (size_t levels = 1; levels <= 8; ++levels) {
      const size_t shortest = shortest_input(transform, levels);
      for (size_t n : {shortest, shortest + 1, shortest + 2, shortest + 3, 2 * shortest + 5,
                       1000 + levels, 4099 + levels, 20011 + levels}) {
        SCOPED_TRACE("family " + std::to_string(static_cast<int>(family)) + " levels " +
                     std::to_string(levels) + " n " + std::to_string(n));
        const std::vector<float> x = random_signal(n, rng);
        auto forward = transform.forward(x, levels);
        ASSERT_TRUE(forward.has_value()) << forward.error().message;
        ASSERT_EQ(forward->size(), levels);
        std::vector<std::span<const float>> details;
        for (const Level& level : *forward) details.emplace_back(level.detail);
        auto back = transform.inverse(forward->back().approx, details);
        ASSERT_TRUE(back.has_value()) << back.error().message;
        // The 8-tap inverse of an odd input carries one extra value.
        ASSERT_GE(back->size(), n);
        ASSERT_LE(back->size(), n + 1);
        float worst = 0.0f;
        for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs((*back)[i] - x[i]));
        EXPECT_LE(worst, kTolerance);
      }
    }
  }
}

TEST(WaveletPacked, HoldsTheLevelListBitForBitAndReusedBuffersChangeNothing) {
  // The packed forward writes each level over its input; any slip of that order shows as a value
  // that differs from the level list. An inverse into buffers left over from a longer signal
  // must give what fresh buffers give.
  std::mt19937 rng(7);
  for (Family family : kFamilies) {
    const Transform transform(family);
    InverseBuffers reused;
    for (size_t levels : {size_t{1}, size_t{3}, size_t{8}}) {
      const size_t shortest = shortest_input(transform, levels);
      for (size_t n : {20011 + levels, shortest, shortest + 1, shortest + 31, 2 * shortest + 5, 1000 + levels}) {
        SCOPED_TRACE("family " + std::to_string(static_cast<int>(family)) + " levels " +
                     std::to_string(levels) + " n " + std::to_string(n));
        const std::vector<float> x = random_signal(n, rng);
        auto list = transform.forward(x, levels);
        ASSERT_TRUE(list.has_value()) << list.error().message;
        std::vector<float> packed(transform.packed_length(n, levels));
        std::vector<float> scratch(transform.band_lengths(n).detail);
        std::copy(x.begin(), x.end(), packed.begin());
        ASSERT_TRUE(transform.forward_packed(packed, n, levels, scratch).has_value());
        std::vector<float> expected = list->back().approx;
        for (size_t k = levels; k-- > 0;) {
          expected.insert(expected.end(), (*list)[k].detail.begin(), (*list)[k].detail.end());
        }
        ASSERT_EQ(packed, expected);

        std::vector<std::span<const float>> details;
        for (const Level& level : *list) details.emplace_back(level.detail);
        auto fresh = transform.inverse(list->back().approx, details);
        std::vector<float> approx = list->back().approx;
        std::vector<std::vector<float>> detail_bands;
        for (const Level& level : *list) detail_bands.push_back(level.detail);
        const std::vector<std::span<float>> working(detail_bands.begin(), detail_bands.end());
        auto again = transform.inverse(approx, working, reused);
        ASSERT_TRUE(fresh.has_value() && again.has_value());
        EXPECT_TRUE(std::equal(fresh->begin(), fresh->end(), again->begin(), again->end()));
      }
    }
  }
}

TEST(WaveletRoundTrip, ShortestInputsMatchTheMinimumLevelInput) {
  // One level takes the family minimum; each further level needs an input that halves to it.
  EXPECT_EQ(shortest_input(Transform(Family::Cdf53), 1), 3u);
  EXPECT_EQ(shortest_input(Transform(Family::Cdf97), 1), 4u);
  EXPECT_EQ(shortest_input(Transform(Family::Db4), 1), 8u);
  EXPECT_EQ(shortest_input(Transform(Family::Cdf53), 2), 5u);
  EXPECT_EQ(shortest_input(Transform(Family::Cdf97), 2), 7u);
  EXPECT_EQ(shortest_input(Transform(Family::Sym4), 2), 9u);
}

}  // namespace
}  // namespace tidewell::wavelet
