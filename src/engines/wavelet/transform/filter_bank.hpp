// One level of the 8-tap orthonormal two-channel filter banks (Daubechies 4, Symlet 4) with a
// periodic border.
#pragma once

#include <array>
#include <span>

namespace tidewell::wavelet {

// Orthonormal scaling filters (taps sum to sqrt(2)), in reconstruction low-pass order:
// Daubechies' extremal-phase filter and the least-asymmetric filter with four vanishing moments.
inline constexpr std::array<double, 8> kDaubechies4Low = {
    0.2303778133088965009,  0.7148465705529156471, 0.6308807679298589079,  -0.02798376941685985421,
    -0.1870348117190930841, 0.03084138183556076363, 0.03288301166688519974, -0.0105974017850690321};
inline constexpr std::array<double, 8> kSymlet4Low = {
    0.03222310060405146787, -0.01260396726203130375, -0.09921954357663353259, 0.2978577956053060514,
    0.8037387518051320809,  0.49761866763277499,     -0.02963552764600249176, -0.07576571478950221323};

struct FilterTaps {
  std::array<float, 8> low;
  std::array<float, 8> high;  // high[k] = (-1)^k * low[7 - k]
};

const FilterTaps& daubechies4_taps();
const FilterTaps& symlet4_taps();

// Output i filters the window x~[2i - 6 .. 2i + 1] of the periodic continuation of x.
// x holds m >= 8 samples; detail, apart from x, has floor((m + 7) / 2) slots. The approximation
// (as many values) is written over the first samples of x.
void filter_bank_forward(const FilterTaps& taps, std::span<float> x, std::span<float> detail);

// approx and detail have the same length n >= 4; x has 2n - 6 slots.
void filter_bank_inverse(const FilterTaps& taps, std::span<const float> approx,
                         std::span<const float> detail, std::span<float> x);

}  // namespace tidewell::wavelet
