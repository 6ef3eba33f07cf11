#include "src/engines/predictive/write/lpc.hpp"

#include "src/engines/predictive/model.hpp"
#include "src/engines/predictive/simd.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

namespace tidewell::predictive {

namespace {

// Above this width, quantised coefficients could overflow the int64 sum; only the fixed
// predictors (small integer coefficients, shift 0) are used there, their sums taken modulo 2^64.
constexpr uint32_t kMaxLpcWidth = 40;

Predictor fixed_predictor(uint32_t order) {
  static constexpr std::array<std::array<int32_t, 2>, 3> kCoefs{{{0, 0}, {1, 0}, {2, -1}}};
  Predictor p;
  p.order = order;
  p.precision = 3;
  for (uint32_t j = 0; j < order; ++j) p.coef[j] = kCoefs[order][j];
  return p;
}

// Bits a predictor's header takes in the raw stream.
double header_bits(const Predictor& p) {
  return kOrderBits + (p.order == 0 ? 0 : kPrecisionBits + kShiftBits + p.order * p.precision);
}

// What residuals of mean magnitude `mean` cost, give or take a constant: a bit per doubling.
double estimated_bits(double magnitude_sum, size_t count, const Predictor& p) {
  return static_cast<double>(count) * std::log2(1 + magnitude_sum / static_cast<double>(count)) + header_bits(p);
}

// r = y - prediction, in int64 modulo 2^64 as predict() defines it; one loop per order.
template <uint32_t Order>
void residuals_order(const Predictor& p, const int64_t* y, size_t count, int64_t* r) {
  std::array<uint64_t, Order == 0 ? 1 : Order> c{};
  for (uint32_t j = 0; j < Order; ++j) c[j] = static_cast<uint64_t>(int64_t{p.coef[j]});
  for (size_t i = 0; i < count; ++i) {
    uint64_t sum = 0;
    for (uint32_t j = 0; j < Order; ++j) sum += c[j] * static_cast<uint64_t>(y[static_cast<ptrdiff_t>(i) - 1 - j]);
    r[i] = static_cast<int64_t>(static_cast<uint64_t>(y[i]) - static_cast<uint64_t>(static_cast<int64_t>(sum) >> p.shift));
  }
}

using Residuals = void (*)(const Predictor&, const int64_t*, size_t, int64_t*);

template <size_t... Orders>
constexpr std::array<Residuals, sizeof...(Orders)> residuals_table(std::index_sequence<Orders...>) {
  return {&residuals_order<static_cast<uint32_t>(Orders)>...};
}

constexpr auto kResiduals = residuals_table(std::make_index_sequence<kMaxOrder + 1>());

// The same residuals from exact double sums (exact_in_double holds), eight outputs at a time
// with their sums in registers. yd holds y as doubles, history included.
TIDEWELL_CLONES
void residuals_double(const Predictor& p, const int64_t* y, const double* yd, size_t count, int64_t* r) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    Double4 low{}, high{};
    for (uint32_t j = 1; j <= p.order; ++j) {
      const double c = p.coef[j - 1];
      add_scaled(low, c, yd + i - j);
      add_scaled(high, c, yd + i - j + 4);
    }
    for (size_t k = 0; k < 4; ++k) {
      r[i + k] = y[i + k] - (static_cast<int64_t>(low[k]) >> p.shift);
      r[i + k + 4] = y[i + k + 4] - (static_cast<int64_t>(high[k]) >> p.shift);
    }
  }
  for (; i < count; ++i) {
    double sum = 0;
    for (uint32_t j = 1; j <= p.order; ++j) sum += p.coef[j - 1] * (yd + i)[-static_cast<ptrdiff_t>(j)];
    r[i] = y[i] - (static_cast<int64_t>(sum) >> p.shift);
  }
}

// The magnitude sums of the residuals of the fixed predictors of order 0, 1 and 2.
std::array<double, 3> fixed_sums(const double* yd, size_t count) {
  std::array<double, 4> s0{}, s1{}, s2{};
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    for (size_t k = 0; k < 4; ++k) {
      const double* at = yd + i + k;
      const double a = at[0], b = at[-1], c = at[-2];
      s0[k] += std::fabs(a);
      s1[k] += std::fabs(a - b);
      s2[k] += std::fabs(a - 2 * b + c);
    }
  }
  for (; i < count; ++i) {
    const double* at = yd + i;
    s0[0] += std::fabs(at[0]);
    s1[0] += std::fabs(at[0] - at[-1]);
    s2[0] += std::fabs(at[0] - 2 * at[-1] + at[-2]);
  }
  return {s0[0] + s0[1] + s0[2] + s0[3], s1[0] + s1[1] + s1[2] + s1[3], s2[0] + s2[1] + s2[2] + s2[3]};
}

// What residuals cost coded with one static table of their tokens (at shift 0): the tokens'
// empirical entropy and the bits below them. Unlike their magnitudes, this sees the shape of
// their distribution: at a few bits a sample, a predictor with larger residuals on average can
// leave them more peaked, and cheaper.
double token_bits(const int64_t* r, size_t count) {
  std::array<uint32_t, kTokens> histogram{};
  uint64_t raw = 0;
  for (size_t i = 0; i < count; ++i) {
    const Token t = tokenise(zigzag(r[i]));
    ++histogram[t.token];
    raw += t.count;
  }
  double bits = static_cast<double>(raw);
  for (const uint32_t h : histogram) {
    if (h > 0) bits += h * std::log2(static_cast<double>(count) / h);
  }
  return bits;
}

// Autocorrelation of the Welch-windowed block at lags 0..lags, each in eight partial sums.
TIDEWELL_CLONES
void autocorrelation(const double* yd, size_t count, uint32_t lags, double* x, double* r) {
  const double half = (static_cast<double>(count) + 1) / 2;
  const double mid = (static_cast<double>(count) - 1) / 2;
  for (size_t i = 0; i < count; ++i) {
    const double d = (static_cast<double>(i) - mid) / half;
    x[i] = yd[i] * (1 - d * d);
  }
  for (uint32_t lag = 0; lag <= lags; ++lag) {
    Double4 low{}, high{};
    size_t i = lag;
    for (; i + 8 <= count; i += 8) {
      add_products(low, x + i, x + i - lag);
      add_products(high, x + i + 4, x + i + 4 - lag);
    }
    double sum = 0;
    for (; i < count; ++i) sum += x[i] * x[i - lag];
    const Double4 both = low + high;
    r[lag] = sum + (both[0] + both[1]) + (both[2] + both[3]);
  }
}

// Quantises the order-`order` coefficients a[0..order) to `precision` bits, carrying each
// rounding error into the next coefficient; false when they cannot be held.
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

uint32_t precision_for(size_t count) { return count >= 2048 ? 14 : 12; }

// The linear predictor Levinson-Durbin finds best by its estimate, if any, quantised.
bool linear_predictor(const double* yd, size_t count, uint32_t max_order, double* x, Predictor& p) {
  std::array<double, kMaxOrder> a{};
  const uint32_t order = linear_coefficients(yd, count, max_order, x, a);
  return order > 0 && quantise(a.data(), order, precision_for(count), p);
}

}  // namespace

uint32_t linear_coefficients(const double* yd, size_t count, uint32_t max_order, double* scratch,
                             std::array<double, kMaxOrder>& coefs) {
  const uint32_t lags = static_cast<uint32_t>(std::min<size_t>(max_order, count / 4));
  std::array<double, kMaxOrder + 1> r{};
  autocorrelation(yd, count, lags, scratch, r.data());
  if (!(r[0] > 0)) return 0;
  r[0] *= 1 + 1e-10;  // keeps the recursion stable on exactly predictable blocks

  // Half a bit per sample per halving of the error, plus the coefficients.
  const uint32_t precision = precision_for(count);
  std::array<double, kMaxOrder> a{}, next{};
  double error = r[0];
  double best_estimate = 0;
  uint32_t chosen = 0;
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
    if (estimate < best_estimate) best_estimate = estimate, coefs = a, chosen = i;
  }
  return chosen;
}

Predictor choose_predictor(const int64_t* y, size_t count, uint32_t width, uint32_t max_order, int64_t* r,
                           int64_t* alternative, double* scratch) {
  double* yd = scratch + kMaxOrder;
  for (ptrdiff_t i = -static_cast<ptrdiff_t>(kMaxOrder); i < static_cast<ptrdiff_t>(count); ++i) yd[i] = static_cast<double>(y[i]);

  const auto sums = fixed_sums(yd, count);
  Predictor best = fixed_predictor(0);
  double best_bits = estimated_bits(sums[0], count, best);
  for (uint32_t order = 1; order <= 2; ++order) {
    const Predictor p = fixed_predictor(order);
    const double bits = estimated_bits(sums[order], count, p);
    if (bits < best_bits) best = p, best_bits = bits;
  }
  Predictor lpc;
  // The sum must stay exact in int64: |sum| <= weight * 2^width < 2^63.
  if (width <= kMaxLpcWidth && count >= 16 && linear_predictor(yd, count, max_order, yd + count, lpc) &&
      std::bit_width(lpc.weight()) + width < 63) {
    if (exact_in_double(lpc, width)) {
      residuals_double(lpc, y, yd, count, r);
    } else {
      kResiduals[lpc.order](lpc, y, count, r);
    }
    kResiduals[best.order](best, y, count, alternative);
    if (token_bits(r, count) + header_bits(lpc) < token_bits(alternative, count) + header_bits(best)) return lpc;
    std::copy(alternative, alternative + count, r);
    return best;
  }
  kResiduals[best.order](best, y, count, r);
  return best;
}

}  // namespace tidewell::predictive
