#include "src/engines/wavelet/transform/filter_bank.hpp"

#include <algorithm>
#include <cstddef>

namespace tidewell::wavelet {

namespace {

// Signals shorter than this are filtered from a copy.
constexpr size_t kInPlaceFrom = 32;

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

// Any output, its window wrapped around the signal's ends where it crosses them.
void filter_any_window(const FilterTaps& taps, std::span<const float> x, size_t i,
                           float& approx, float& detail) {
  const auto m = static_cast<ptrdiff_t>(x.size());
  std::array<float, 8> window;
  for (size_t k = 0; k < 8; ++k) {
    ptrdiff_t j = (2 * static_cast<ptrdiff_t>(i) - 6 + static_cast<ptrdiff_t>(k)) % m;
    if (j < 0) j += m;
    window[k] = x[static_cast<size_t>(j)];
  }
  filter_window(taps, window.data(), approx, detail);
}

}  // namespace

const FilterTaps& daubechies4_taps() { return kDaubechies4; }
const FilterTaps& symlet4_taps() { return kSymlet4; }

void filter_bank_forward(const FilterTaps& taps, std::span<float> x, std::span<float> detail) {
  const size_t m = x.size();
  const size_t n = detail.size();
  if (m < kInPlaceFrom) {
    // Too short for the in-place order below: filter a copy.
    std::array<float, kInPlaceFrom> copy;
    std::copy(x.begin(), x.end(), copy.begin());
    const std::span<const float> signal(copy.data(), m);
    for (size_t i = 0; i < n; ++i) filter_any_window(taps, signal, i, x[i], detail[i]);
    return;
  }
  // Approximation i overwrites sample i once no window still to come reads it. Windows of outputs
  // 3 .. m/2 - 1 lie inside the signal and start at sample 2i - 6, past every earlier output from
  // i = 6 on; the first outputs are held back until their samples are read, and the windows that
  // wrap past the end read the signal's first samples from a copy.
  constexpr size_t kHeld = 6;
  std::array<float, 8> head;
  std::copy(x.begin(), x.begin() + 8, head.begin());
  std::array<float, kHeld> held;
  for (size_t i = 0; i < kHeld; ++i) filter_any_window(taps, x, i, held[i], detail[i]);
  const size_t end_inside = m / 2;
  for (size_t i = kHeld; i < end_inside; ++i) filter_window(taps, x.data() + 2 * i - 6, x[i], detail[i]);
  // The last windows start at sample m - 7 or later, past every approximation written so far.
  for (size_t i = end_inside; i < n; ++i) {
    std::array<float, 8> window;
    for (size_t k = 0; k < 8; ++k) {
      const size_t j = 2 * i - 6 + k;
      window[k] = j < m ? x[j] : head[j - m];
    }
    filter_window(taps, window.data(), x[i], detail[i]);
  }
  std::copy(held.begin(), held.end(), x.begin());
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
