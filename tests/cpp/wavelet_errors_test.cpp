// Every failure text of the transforms, and inverses given lengths no encoder would write.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "src/engines/wavelet/transform/buffer.hpp"
#include "src/engines/wavelet/transform/wavelet.hpp"

namespace tidewell::wavelet {
namespace {

// Failures are compared with this text exactly, so a change in the transform's wording must be
// made here too.
const std::string kTooSmall = "Buffer was too small for provided level";
// The four families that each chain test below loops over.
const Family kFamilies[] = {Family::Cdf53, Family::Cdf97, Family::Db4, Family::Sym4};

// Prints the enum's integer value, which keeps failure output short.
std::string family_name(Family family) { return std::to_string(static_cast<int>(family)); }

// Runs the inverse on zero-filled bands of the given lengths (details of levels 1..L).
Result<FloatBuffer> inverse_of_lengths(Family family, size_t approx,
                                        const std::vector<size_t>& details) {
  // Only the band lengths matter to these tests, so every band is zero-filled.
  const std::vector<float> approx_band(approx, 0.0f);
  std::vector<std::vector<float>> detail_bands;
  for (size_t length : details) detail_bands.emplace_back(length, 0.0f);
  // The spans view `detail_bands`, which lives until the return, with level 1 first.
  std::vector<std::span<const float>> spans(detail_bands.begin(), detail_bands.end());
  return Transform(family).inverse(approx_band, spans);
}

// Accepts either of the two transform failure texts. It is used where a failure is allowed but
// must be one of the known kinds.
bool is_transform_message(const std::string& text) {
  return text == kTooSmall || text.starts_with("Approximate size ");
}

TEST(WaveletForwardErrors, Messages) {
  struct Case {
    Family family;
    size_t samples;
    size_t levels;
    std::string message;
  };
  // For the 8-tap families, one level below 8 samples names the size in the text. With two levels
  // the generic text appears, even when the first level already fails (Db4 at 7).
  const Case cases[] = {
      {Family::Cdf53, 0, 1, kTooSmall},
      {Family::Cdf53, 2, 1, kTooSmall},
      {Family::Cdf97, 3, 1, kTooSmall},
      {Family::Cdf97, 7, 3, kTooSmall},  // 7 -> 4 -> 2
      {Family::Db4, 7, 1, "Input size 7 can't be less than 8"},
      {Family::Sym4, 0, 1, "Input size 0 can't be less than 8"},
      {Family::Db4, 7, 2, kTooSmall},
      {Family::Sym4, 8, 2, kTooSmall},  // 8 -> 7
  };
  for (const Case& c : cases) {
    // The sample values are irrelevant here; only the length and level count decide the outcome.
    auto result = Transform(c.family).forward(std::vector<float>(c.samples, 1.0f), c.levels);
    ASSERT_FALSE(result.has_value()) << family_name(c.family) << " " << c.samples;
    EXPECT_EQ(result.error().message, c.message) << family_name(c.family) << " " << c.samples;
    // Every failure in this table is reported as an invalid setting, not as a memory fault.
    EXPECT_EQ(result.error().fault, Fault::InvalidSetting);
  }
}

TEST(WaveletInverseErrors, Messages) {
  struct Case {
    Family family;
    size_t approx;
    std::vector<size_t> details;
    std::string message;
  };
  // In the Cdf97 case with details {4, 3}, the deepest pair of 3 and 3 rebuilds 6 samples as the
  // level-1 approximation. A level-1 detail of 4 does not fit 6, so the reported mismatch is 5
  // against 6.
  const Case cases[] = {
      // Lifting: the required approximation length comes first, then the given one.
      {Family::Cdf53, 3, {1}, "Approximate size 2 does not match required size 3"},
      {Family::Cdf97, 1, {2}, "Approximate size 2 does not match required size 1"},
      {Family::Cdf97, 3, {4, 3}, "Approximate size 5 does not match required size 6"},
      {Family::Cdf53, 1, {0}, kTooSmall},
      {Family::Cdf53, 0, {0}, kTooSmall},
      {Family::Cdf53, 1, {1}, kTooSmall},
      {Family::Cdf97, 2, {1}, kTooSmall},
      // Filter banks: the detail length is required of the approximation.
      {Family::Db4, 7, {8}, "Approximate size 8 does not match required size 7"},
      {Family::Sym4, 1, {0}, "Approximate size 0 does not match required size 1"},
      {Family::Db4, 7, {9, 7}, "Approximate size 9 does not match required size 8"},
      {Family::Sym4, 6, {6}, kTooSmall},
      {Family::Db4, 0, {0}, kTooSmall},
  };
  // The kTooSmall cases rebuild fewer samples than the family accepts: 1 or 2 for Cdf53, 3 for
  // Cdf97, and 6 or 0 for the 8-tap families.
  for (const Case& c : cases) {
    auto result = inverse_of_lengths(c.family, c.approx, c.details);
    ASSERT_FALSE(result.has_value()) << family_name(c.family) << " " << c.approx;
    EXPECT_EQ(result.error().message, c.message) << family_name(c.family) << " " << c.approx;
  }
}

// Allocation failure comes back as a value with an out-of-memory fault, not as an exception. The
// expected text holds 2^64 - 1, so the test assumes a 64-bit size_t.
TEST(WaveletInverseErrors, FailedAllocationBecomesText) {
  auto buffer = allocate_floats(std::numeric_limits<size_t>::max());
  ASSERT_FALSE(buffer.has_value());
  EXPECT_EQ(buffer.error().message, "Cannot allocate 18446744073709551615 bytes to vector");
  EXPECT_EQ(buffer.error().fault, Fault::OutOfMemory);
}

// Derives the lengths of ten levels from the start length, with details of level 1 first. It then
// asks whether the inverse accepts them.
TEST(WaveletInverse, TenLevelChainsFromTinyInputs) {
  // Band lengths a decoder derives for 10 levels: from a single sample every family fails; from
  // the 8-tap filter length the chain settles at 7 coefficients per band and still decodes.
  for (Family family : kFamilies) {
    const Transform transform(family);
    for (size_t start : {size_t{1}, transform.filter_length()}) {
      std::vector<size_t> details;
      size_t m = start;
      for (int level = 0; level < 10; ++level) {
        details.push_back(transform.band_lengths(m).detail);
        m = transform.band_lengths(m).approx;
      }
      auto result = inverse_of_lengths(family, m, details);
      // The chain decodes only when it starts at 8 samples and the family's filter length is 8.
      // Every other start must fail with kTooSmall.
      const bool decodes = start == 8 && transform.filter_length() == 8;
      ASSERT_EQ(result.has_value(), decodes) << family_name(family) << " from " << start;
      if (decodes) {
        EXPECT_EQ(result->size(), 8u);
      } else {
        EXPECT_EQ(result.error().message, kTooSmall);
      }
    }
  }
}

// Covers every length from 0 to 40 with 1 to 10 levels. Each derived chain must either rebuild at
// least n samples or fail with a known text, never anything else.
TEST(WaveletInverse, AnyDerivedChainFailsCleanlyOrCoversItsInput) {
  for (Family family : kFamilies) {
    const Transform transform(family);
    for (size_t n = 0; n <= 40; ++n) {
      for (size_t levels = 1; levels <= 10; ++levels) {
        std::vector<size_t> details;
        size_t m = n;
        for (size_t level = 0; level < levels; ++level) {
          details.push_back(transform.band_lengths(m).detail);
          m = transform.band_lengths(m).approx;
        }
        auto result = inverse_of_lengths(family, m, details);
        if (result.has_value()) {
          // The check is at least n, not exactly n, because an odd 8-tap input comes back one
          // value longer.
          EXPECT_GE(result->size(), n) << family_name(family) << " n " << n << " levels " << levels;
        } else {
          EXPECT_TRUE(is_transform_message(result.error().message)) << result.error().message;
        }
      }
    }
  }
}

// Uses 2000 random sets of lengths per family, with a fixed seed so any failure repeats. Only the
// kind of failure is checked; successful outputs are not compared.
TEST(WaveletInverse, ArbitraryLengthsNeverReachOutsideTheBands) {
  // Meant for the sanitizer build: any outcome is fine as long as it is a clean one.
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> length(0, 24);
  std::uniform_int_distribution<size_t> level_count(1, 5);
  for (Family family : kFamilies) {
    for (int trial = 0; trial < 2000; ++trial) {
      std::vector<size_t> details(level_count(rng));
      for (size_t& d : details) d = length(rng);
      auto result = inverse_of_lengths(family, length(rng), details);
      if (!result.has_value()) {
        EXPECT_TRUE(is_transform_message(result.error().message)) << result.error().message;
      }
    }
  }
}

// With an empty detail list, the inverse must return the approximation unchanged.
TEST(WaveletInverse, NoLevelsGiveBackTheApproximation) {
  const std::vector<float> approx = {1.0f, 2.0f, 3.0f};
  auto result = Transform(Family::Cdf97).inverse(approx, {});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(std::vector<float>(result->begin(), result->end()), approx);
}

}  // namespace
}  // namespace tidewell::wavelet
