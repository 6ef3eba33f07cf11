// The predictive engine's estimates: the size a bound gives, near the coded size without coding,
// and the RMS error it gives, near the decoded one.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "src/engines/predictive/write/estimate.hpp"
#include "tests/cpp/predictive_signals.hpp"

namespace tidewell::predictive {
namespace {

using testing::make_signal;
using testing::Shape;

// Compares the estimate, taken once from the raw samples, against a real encode and decode at the
// same bound. Size must fall within size_tolerance of the coded length. RMS must fall within 5% of
// the measured error, and the 1e-12 floor lets a lossless bound pass only when the estimate is
// essentially zero.
template <class T>
void expect_close(const std::vector<T>& x, double bound, double size_tolerance, const char* what) {
  const auto estimate = Estimate::of(x.data(), testing::type_of<T>(), x.size());
  ASSERT_TRUE(estimate) << what;
  const auto stream = encode(x.data(), testing::type_of<T>(), x.size(), bound);
  ASSERT_TRUE(stream) << what;
  std::vector<T> y(x.size());
  ASSERT_TRUE(decode(*stream, testing::type_of<T>(), y.size(), y.data())) << what;
  double squares = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double d = static_cast<double>(x[i]) - static_cast<double>(y[i]);
    squares += d * d;
  }
  const double rms = std::sqrt(squares / static_cast<double>(x.size()));
  const double size = static_cast<double>(stream->size());
  EXPECT_NEAR(estimate->bytes(bound), size, size_tolerance * size) << what << " bound " << bound;
  EXPECT_NEAR(estimate->rms_error(bound), rms, 0.05 * rms + 1e-12) << what << " bound " << bound;
}

TEST(PredictiveEstimate, SizeAndErrorNearTheCodedOnes) {
  const auto recording = make_signal<float>(Shape::Recording, 200000);
  for (const double bound : {1e-3, 1e-2, 0.1}) expect_close(recording, bound, 0.15, "float32 recording");
  const auto counts = make_signal<int16_t>(Shape::Recording, 100000);
  for (const double bound : {0.0, 3.0, 30.0}) expect_close(counts, bound, 0.15, "int16 recording");
  std::vector<double> millivolts(50000);
  // Integer division by 64 coarsens the counts before scaling, so these doubles lie on a grid of
  // multiples of 1/200.
  for (size_t i = 0; i < millivolts.size(); ++i) millivolts[i] = static_cast<double>(counts[i] / 64) / 200.0;
  for (const double bound : {0.0, 0.001, 0.02}) expect_close(millivolts, bound, 0.15, "float64 scaled counts");
}

// An error spread uniformly over k integer offsets has mean square (k²−1)/12. Step 3 gives 8/12
// and step 5 gives 24/12. A bound of 0.9 keeps step 1, so the error is exactly zero.
TEST(PredictiveEstimate, TheErrorOfAnOddStepIsItsUniformSpread) {
  const auto x = make_signal<int32_t>(Shape::Noise, 10000);
  const auto estimate = Estimate::of(x.data(), SampleType::Int32, x.size());
  ASSERT_TRUE(estimate);
  EXPECT_EQ(estimate->rms_error(0.9), 0.0);
  EXPECT_DOUBLE_EQ(estimate->rms_error(1.0), std::sqrt(8.0 / 12));  // step 3: errors -1, 0, 1
  EXPECT_DOUBLE_EQ(estimate->rms_error(2.7), std::sqrt(24.0 / 12));  // step 5
}

// A NaN anywhere makes the estimate fail with the same NonFinite error encode reports, so callers
// cannot get a size for input that cannot be coded.
TEST(PredictiveEstimate, RefusesWhatEncodeRefuses) {
  const std::vector<double> x{1.0, std::nan("")};
  EXPECT_EQ(Estimate::of(x.data(), SampleType::Float64, 2).error(), EncodeError::NonFinite);
}

}  // namespace
}  // namespace tidewell::predictive
