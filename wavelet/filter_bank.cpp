/*
 * Runs one level of an 8-tap two-channel filter bank forward and back, with Daubechies 4 and
 * Symlet 4 taps built at compile time from their low-pass coefficients. The forward pass computes
 * each output pair as two dot products over 8 samples starting at 2i - 6. It reads those samples
 * directly where the window lies inside the signal, and through a periodically wrapped copy near
 * either end. The inverse pass rebuilds samples two at a time from four consecutive approximation
 * and detail coefficients.
 */
#include "wavelet/filter_bank.hpp"

#include <cstddef>

namespace tidewell::wavelet {

namespace {

// The high-pass taps are the low-pass taps reversed, with every odd position negated: high[0] =
// low[7] and high[1] = -low[6].
constexpr FilterTaps make_taps(const std::array<double, 8>& low) {
  FilterTaps taps{};
  for (size_t k = 0; k < 8; ++k) {
    taps.low[k] = static_cast<float>(low[k]);
    const float mirrored = static_cast<float>(low[7 - k]);
    taps.high[k] = k % 2 == 0 ? mirrored : -mirrored;
  }
  return taps;
}

constexpr FilterTaps kDaubechies4 = make_taps(kDaubechies4Low);
constexpr FilterTaps kSymlet4 = make_taps(kSymlet4Low);

void filter_window(const FilterTaps& taps, const float* window, float& approx, float& detail) {
  float a = 0.0f;
  float d = 0.0f;
  for (size_t k = 0; k < 8; ++k) {
    a += taps.low[k] * window[k];
    d += taps.high[k] * window[k];
  }
  approx = a;
  detail = d;
}

// For the few outputs whose window crosses either end of the signal.
void filter_wrapped_window(const FilterTaps& taps, std::span<const float> x, size_t i,
                           float& approx, float& detail) {
  const auto m = static_cast<ptrdiff_t>(x.size());
  std::array<float, 8> window;
  for (size_t k = 0; k < 8; ++k) {
    // Indices wrap modulo the signal length. Because % keeps the sign of a negative dividend, the
    // next line corrects it: for m = 10, i = 0 and k = 0 give -6, then 4.
    ptrdiff_t j = (2 * static_cast<ptrdiff_t>(i) - 6 + static_cast<ptrdiff_t>(k)) % m;
    if (j < 0) j += m;
    window[k] = x[static_cast<size_t>(j)];
  }
  filter_window(taps, window.data(), approx, detail);
}

}  // namespace

const FilterTaps& daubechies4_taps() { return kDaubechies4; }
const FilterTaps& symlet4_taps() { return kSymlet4; }

void filter_bank_forward(const FilterTaps& taps, std::span<const float> x, std::span<float> approx,
                         std::span<float> detail) {
  // Windows of outputs 3 .. m/2 - 1 lie inside the signal.
  const size_t first_inside = 3;
  // The window for output i covers 2i - 6 through 2i + 1, which lies inside only when i >= 3 and
  // 2i + 1 < m, that is i < m / 2. With m = 8 and 7 outputs, only output 3 is read directly.
  const size_t end_inside = x.size() / 2;
  for (size_t i = 0; i < first_inside; ++i) {
    filter_wrapped_window(taps, x, i, approx[i], detail[i]);
  }
  for (size_t i = first_inside; i < end_inside; ++i) {
    filter_window(taps, x.data() + 2 * i - 6, approx[i], detail[i]);
  }
  for (size_t i = end_inside; i < approx.size(); ++i) {
    filter_wrapped_window(taps, x, i, approx[i], detail[i]);
  }
}

void filter_bank_inverse(const FilterTaps& taps, std::span<const float> approx,
                         std::span<const float> detail, std::span<float> x) {
  // x[2t] and x[2t + 1] take the even and odd taps of outputs t .. t + 3, tap 2q meeting t + 3 - q.
  for (size_t t = 0; 2 * t + 1 < x.size(); ++t) {
    const float* a = approx.data() + t;
    const float* d = detail.data() + t;
    float even = 0.0f;
    float odd = 0.0f;
    for (size_t q = 0; q < 4; ++q) {
      even += taps.low[2 * q] * a[3 - q] + taps.high[2 * q] * d[3 - q];
      odd += taps.low[2 * q + 1] * a[3 - q] + taps.high[2 * q + 1] * d[3 - q];
    }
    x[2 * t] = even;
    x[2 * t + 1] = odd;
  }
}

}  // namespace tidewell::wavelet
