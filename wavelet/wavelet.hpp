// Multi-level discrete wavelet transforms over 32-bit floats: the contract the codec's stored
// band layout depends on (filters, borders, band lengths, level order, error texts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tidewell::wavelet {

// Codes match the codec's method codes.
enum class Family : uint8_t { Cdf53 = 0, Cdf97 = 1, Db4 = 2, Sym4 = 3 };

struct BandLengths {
  size_t approx;
  size_t detail;
};

// One level of the forward transform: level 1 is computed from the signal, level k + 1 from the
// approximation of level k.
struct Level {
  std::vector<float> approx;
  std::vector<float> detail;
};

// Failures carry the library's message text.
template <class T>
using Result = std::expected<T, std::string>;

class Transform {
 public:
  explicit Transform(Family family) : family_(family) {}

  Family family() const { return family_; }
  // 6 for CDF 5/3, 10 for CDF 9/7, 8 for Daubechies 4 and Symlet 4.
  size_t filter_length() const;
  // Shortest input one forward level accepts: 3, 4 or 8.
  size_t min_level_input() const;
  // Band lengths of one level whose input has m samples.
  BandLengths band_lengths(size_t m) const;

  // Returns exactly `levels` levels (levels >= 1), or a failure text.
  Result<std::vector<Level>> forward(std::span<const float> signal, size_t levels) const;

  // `details` holds the detail sequences of levels 1..L in that order; `approx` is level L's.
  // Never reads outside the given spans, whatever their lengths.
  Result<std::vector<float>> inverse(std::span<const float> approx,
                                     std::span<const std::span<const float>> details) const;

 private:
  Family family_;
};

}  // namespace tidewell::wavelet
