#include "src/predictive/write/lpc.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "src/predictive/model.hpp"

namespace tidewell::predictive {

namespace {

// Above this width, quantised coefficients could overflow the int64 sum; only the fixed
// predictors (small integer coefficients, shift 0) are used there, their sums taken modulo 2^64.
constexpr uint32_t kMaxLpcWidth = 40;

Predictor fixed_predictor(uint32_t order) {
  static constexpr std::array<std::array<int32_t, 3>, 4> kCoefs{{{0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {3, -3, 1}}};
  Predictor p;
  p.order = order;
  p.precision = 3;
  for (uint32_t j = 0; j < order; ++j) p.coef[j] = kCoefs[order][j];
  return p;
}

// Bits a predictor's header takes in the raw stream.
uint64_t header_bits(const Predictor& p) {
  return kOrderBits + (p.order == 0 ? 0 : kPrecisionBits + kShiftBits + p.order * p.precision);
}

// A proxy of the bits the residuals cost: their zigzag bit lengths.
uint64_t residual_bits(const Predictor& p, const int64_t* y, size_t count) {
  uint64_t bits = 0;
  for (size_t i = 0; i < count; ++i) {
    bits += std::bit_width(zigzag(static_cast<int64_t>(static_cast<uint64_t>(y[i]) - static_cast<uint64_t>(predict(p, y + i)))));
  }
  return bits + header_bits(p);
}

void autocorrelation(const int64_t* y, size_t count, uint32_t lags, double* r) {
  std::vector<double> x(count);
  const double half = (static_cast<double>(count) + 1) / 2;
  const double mid = (static_cast<double>(count) - 1) / 2;
  for (size_t i = 0; i < count; ++i) {
    const double d = (static_cast<double>(i) - mid) / half;
    x[i] = static_cast<double>(y[i]) * (1 - d * d);  // Welch window
  }
  for (uint32_t lag = 0; lag <= lags; ++lag) {
    double s0 = 0, s1 = 0;
    size_t i = lag;
    for (; i + 1 < count; i += 2) {
      s0 += x[i] * x[i - lag];
      s1 += x[i + 1] * x[i + 1 - lag];
    }
    if (i < count) s0 += x[i] * x[i - lag];
    r[lag] = s0 + s1;
  }
}

// Quantises the order-`order` coefficients a[0..order) to `precision` bits; false when they
// cannot be held.
bool quantise(const double* a, uint32_t order, uint32_t precision, Predictor& p) {
  double largest = 0;
  for (uint32_t j = 0; j < order; ++j) largest = std::max(largest, std::fabs(a[j]));
  if (!(largest > 0) || !std::isfinite(largest)) return false;
  const int exponent = std::ilogb(largest) + 1;  // largest < 2^exponent
  const int shift = std::min(static_cast<int>(precision) - 1 - exponent, static_cast<int>(kMaxShift));
  if (shift < 0) return false;
  const double scale = std::ldexp(1.0, shift);
  const double limit = std::ldexp(1.0, static_cast<int>(precision) - 1);
  double carried = 0;
  p.order = order;
  p.precision = precision;
  p.shift = static_cast<uint32_t>(shift);
  for (uint32_t j = 0; j < order; ++j) {
    const double wanted = a[j] * scale + carried;
    const double q = std::clamp(std::nearbyint(wanted), -limit, limit - 1);
    carried = wanted - q;
    p.coef[j] = static_cast<int32_t>(q);
  }
  return true;
}

}  // namespace

Predictor choose_predictor(const int64_t* y, size_t count, uint32_t width) {
  Predictor best = fixed_predictor(0);
  uint64_t best_bits = residual_bits(best, y, count);
  for (uint32_t order = 1; order <= 2; ++order) {
    const Predictor p = fixed_predictor(order);
    const uint64_t bits = residual_bits(p, y, count);
    if (bits < best_bits) best = p, best_bits = bits;
  }
  if (width > kMaxLpcWidth || count < 16) return best;

  const uint32_t lags = static_cast<uint32_t>(std::min<size_t>(kMaxOrder, count / 4));
  std::array<double, kMaxOrder + 1> r{};
  autocorrelation(y, count, lags, r.data());
  if (!(r[0] > 0)) return best;
  r[0] *= 1 + 1e-10;  // keeps the recursion stable on exactly predictable blocks

  // Levinson-Durbin, keeping the coefficients of the order with the smallest estimated size:
  // half a bit per sample per halving of the error, plus the coefficients.
  const uint32_t precision = count >= 2048 ? 14 : 12;
  std::array<double, kMaxOrder> a{}, next{}, chosen{};
  double error = r[0];
  double best_estimate = 0;
  uint32_t chosen_order = 0;
  for (uint32_t i = 1; i <= lags; ++i) {
    double acc = r[i];
    for (uint32_t j = 1; j < i; ++j) acc -= a[j - 1] * r[i - j];
    const double k = acc / error;
    if (!(std::fabs(k) < 1)) break;
    for (uint32_t j = 1; j < i; ++j) next[j - 1] = a[j - 1] - k * a[i - j - 1];
    next[i - 1] = k;
    a = next;
    error *= 1 - k * k;
    const double estimate = 0.5 * static_cast<double>(count) * std::log2(error / r[0]) + i * precision;
    if (estimate < best_estimate) best_estimate = estimate, chosen = a, chosen_order = i;
  }
  if (chosen_order == 0) return best;
  Predictor lpc;
  if (!quantise(chosen.data(), chosen_order, precision, lpc)) return best;
  // The sum must stay exact in int64: |sum| <= weight * 2^width < 2^63.
  if (std::bit_width(lpc.weight()) + width >= 63) return best;
  const uint64_t bits = residual_bits(lpc, y, count);
  return bits < best_bits ? lpc : best;
}

void compute_residuals(const Predictor& p, const int64_t* y, size_t count, int64_t* r) {
  for (size_t i = 0; i < count; ++i) {
    r[i] = static_cast<int64_t>(static_cast<uint64_t>(y[i]) - static_cast<uint64_t>(predict(p, y + i)));
  }
}

}  // namespace tidewell::predictive
