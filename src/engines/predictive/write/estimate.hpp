// What a chunk costs at a bound, without coding it: a profile taken once from a few blocks of the
// chunk (each predicted as the encoder would, the prediction errors' magnitudes kept per window
// of 32 samples), then evaluated at any bound in microseconds. For choosing between engines per
// chunk, for searching the bound that meets a bits-per-sample target, and for the RMS error a
// bound gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "src/engines/predictive/sample_type.hpp"
#include "src/engines/predictive/write/encode.hpp"

namespace tidewell::predictive {

class Estimate {
 public:
  // The profile of n samples of `type`, which encode() would accept.
  static std::expected<Estimate, EncodeError> of(const void* samples, SampleType type, size_t n);

  // The stream's size at max_error, in bytes.
  double bytes(double max_error) const;

  // The RMS error of the decoded samples at max_error: 0 when lossless; for a uniform quantiser
  // of step D over a signal spanning many steps, D / sqrt(12).
  double rms_error(double max_error) const;

 private:
  struct Window {
    double magnitude;  // the mean magnitude of the prediction errors
    double gain;       // 1 + the sum of the squared coefficients: how quantisation noise spreads
  };

  // The quantiser's step at max_error (0: the floats' own bits), and the sample spacing its
  // values keep when they keep one (1 for integers, a lattice's spacing).
  struct Step {
    double step;
    bool lossless;
  };
  Step step_at(double max_error) const;

  SampleType type_ = SampleType::Float32;
  size_t n_ = 0;
  size_t profiled_ = 0;  // samples the windows cover
  std::vector<Window> windows_;
  double spacing_ = 0;         // of a lattice of the values, 0 without one
  double resolution_ = 0;      // what rounding takes off the bound (mapping_choice.cpp)
  double rms_ = 0;             // of the samples themselves
  double bits_of_floats_ = 0;  // per sample, coding the floats' bits (floats without a lattice)
  double side_bits_ = 0;       // per prediction block
};

}  // namespace tidewell::predictive
