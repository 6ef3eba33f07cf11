// Every sample type through the predictive engine and back: each shape of signal, lengths around
// every boundary the stream has (blocks, lanes), and bounds from lossless to huge, with the bound
// checked in the type's arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/cpp/predictive_signals.hpp"

namespace tidewell::predictive {
namespace {

using testing::kShapes;
using testing::make_signal;
using testing::round_trip;
using testing::shape_name;

template <class T>
class PredictiveRoundTrip : public ::testing::Test {};

using SampleTypes = ::testing::Types<float, double, int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t>;
TYPED_TEST_SUITE(PredictiveRoundTrip, SampleTypes);

// One and two samples, both sides of a block (256 to 4096 samples), of two and of four lanes.
const size_t kLengths[] = {0, 1, 2, 3, 17, 255, 256, 257, 4095, 4096, 4097, 16384, 32773};

template <class T>
std::vector<double> bounds() {
  if constexpr (std::is_floating_point_v<T>) {
    // Lossless, below the signal's own resolution, typical, coarse, beyond every value.
    return {0.0, 1e-9, 0.01, 2.0, 1e6, std::numeric_limits<double>::infinity()};
  } else {
    // Below one count (lossless), a few counts, far beyond the type's range.
    return {0.0, 0.5, 1.0, 2.5, 100.0, 1e12};
  }
}

TYPED_TEST(PredictiveRoundTrip, EveryShapeLengthAndBound) {
  for (const auto shape : kShapes) {
    for (const size_t n : kLengths) {
      const auto x = make_signal<TypeParam>(shape, n);
      for (const double bound : bounds<TypeParam>()) {
        round_trip(x, bound, shape_name(shape) + " n=" + std::to_string(n) + " bound=" + std::to_string(bound));
      }
    }
  }
}

TYPED_TEST(PredictiveRoundTrip, ExtremesOfTheType) {
  using L = std::numeric_limits<TypeParam>;
  std::vector<TypeParam> x;
  for (int i = 0; i < 300; ++i) x.push_back(i % 3 == 0 ? L::max() : (i % 3 == 1 ? L::lowest() : TypeParam{0}));
  for (const double bound : bounds<TypeParam>()) round_trip(x, bound, "extremes bound=" + std::to_string(bound));
}

// Bounds that are powers of two put many values exactly half a step from two reconstructions,
// where rounding decides; bounds near the float's own resolution leave it no room at all.
TEST(PredictiveBound, HeldAtTiesAndAtTheResolution) {
  std::vector<float> x(5000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i % 257) * 0.25f + 1e4f;
  for (const double bound : {0.125, 0.25, 0.5, 1.0, 0.0009765625, 0.00048828125, 0.0004, 0.00097, 1e-3}) {
    round_trip(x, bound, "ties bound=" + std::to_string(bound));
  }
  std::vector<double> d(5000);
  for (size_t i = 0; i < d.size(); ++i) d[i] = 1e15 + static_cast<double>(i) * 0.125 + testing::noise(i);
  for (const double bound : {0.0625, 0.1, 0.125, 0.3, 1.0}) round_trip(d, bound, "large doubles bound=" + std::to_string(bound));
}

}  // namespace
}  // namespace tidewell::predictive
