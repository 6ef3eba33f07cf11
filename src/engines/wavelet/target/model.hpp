// Error and size of a chunk's coding at any multiplier, estimated from its coefficient
// magnitudes alone, and the steps a search takes on a calibrated model. Error and size change
// smoothly with log(multiplier), and the model costs nothing to evaluate at any multiplier; each
// real measurement (a trial reconstruction, or an entropy coding) calibrates it by a factor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "src/engines/wavelet/target/search_chunk.hpp"

namespace tidewell::wavelet {

// Coefficient magnitudes by octave eighths (the float's exponent and top three mantissa bits),
// per band, so that error and size at any multiplier are estimated without the coefficients.
class Model {
 public:
  explicit Model(const Chunk& c);

  // The RMS error in the normalised signal: a coefficient that the dead zone or rounding zeroes
  // loses itself, the others a uniform rounding error.
  double error(float q) const;

  // Bytes of a coded band list: the zero flags at their entropy, and for every non-zero
  // coefficient its sign, its magnitude's bits and about one more for the magnitude's length.
  double bytes(float q) const;

 private:
  static constexpr uint32_t kBins = 2048;
  static constexpr uint32_t kFiniteBins = 0x7F800000u >> 20;
  // Magnitudes are taken as spread evenly over log(value) inside a bin, so that the model moves
  // smoothly with q instead of in steps of a bin.
  struct Bin {
    double value;  // the middle
    double low, high;
    uint32_t count;
  };
  struct Band {
    std::vector<Bin> bins;
    size_t size;
    uint16_t smallest_kept;  // the dead zone, at least 1 (rounding to zero)
  };
  static double edge(uint32_t bin);

  // The share of a bin's coefficients that quantise to at least the band's smallest kept value.
  static double kept_share(const Bin& bin, const Band& band, float q);

  double samples_;
  std::vector<Band> bands_;
};


// Where a calibrated model meets `goal` inside [lo, hi], by bisection on log q: the largest q
// whose value fits for a rising model (size), the smallest for a falling one (error).
float solve(float lo, float hi, bool rising, double goal, const std::function<double(float)>& model);

// Keeps the next multiplier strictly inside what the measurements bracket.
float inside(double next, float lo, float hi);

}  // namespace tidewell::wavelet
