/*
 * Searches for a lattice that float or double samples lie on: a factor from which each value, all
 * but n/64 of them, is rebuilt bit for bit from an integer count. Counts are x / factor for
 * ScaledMultiply and x * factor for ScaledDivide. A power-of-two fixed point from the values' bit
 * ranges is tried first, then spacings from the smallest gap between sampled magnitudes. Among
 * passing candidates, the narrowest counts win.
 */
#include "src/predictive/write/lattice.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace tidewell::predictive {

namespace {

// Integers beyond 2^53 would not convert to double exactly.
constexpr uint32_t kMaxLatticeWidth = 53;
// The stride n / 2048 samples about this many values, both for each candidate's probe and for the
// gap search.
constexpr size_t kProbe = 2048;

template <class T>
struct Bits;
template <>
struct Bits<float> {
  using Int = uint32_t;
  static constexpr int kMantissa = 23, kBias = 127;
};
template <>
struct Bits<double> {
  using Int = uint64_t;
  static constexpr int kMantissa = 52, kBias = 1023;
};

// The exponents of the lowest and the highest set bit of a non-zero finite value.
template <class T>
std::pair<int, int> bit_range(T x) {
  using B = Bits<T>;
  const auto bits = std::bit_cast<typename B::Int>(x);
  const int exponent = static_cast<int>((bits >> B::kMantissa) & ((typename B::Int{1} << (8 * sizeof(T) - 1 - B::kMantissa)) - 1));
  auto mantissa = bits & ((typename B::Int{1} << B::kMantissa) - 1);
  // The value is mantissa * 2^scale. E.g. 6.0f has field 129 and mantissa 0xC00000, so scale is
  // -21 and the result is (1, 2), since 6 is 110 in binary.
  int scale = exponent - B::kBias - B::kMantissa;
  if (exponent == 0) {
    scale += 1;  // subnormal: no hidden bit
  } else {
    mantissa |= typename B::Int{1} << B::kMantissa;
  }
  return {scale + std::countr_zero(mantissa), scale + static_cast<int>(std::bit_width(mantissa)) - 1};
}

template <class T>
bool same_bits(T a, T b) {
  // This compares bit patterns, so 0.0 and -0.0 differ and a rebuilt value must match exactly.
  return std::bit_cast<typename Bits<T>::Int>(a) == std::bit_cast<typename Bits<T>::Int>(b);
}

template <class T>
T rebuild(Representation r, int64_t count, double factor) {
  Mapping m{r, 1, factor};
  return reconstruct_float<T>(m, count);
}

template <class T>
int64_t count_of(Representation r, T x, double factor) {
  const double c = r == Representation::ScaledMultiply ? static_cast<double>(x) / factor : static_cast<double>(x) * factor;
  return static_cast<int64_t>(std::nearbyint(c));
}

// Misfits of a candidate among `values`, giving up once more than `allowed`; the width of the
// largest count.
template <class T>
std::pair<size_t, uint32_t> misfits(const T* x, size_t n, size_t stride, Representation r, double factor,
                                    size_t allowed) {
  size_t bad = 0;
  uint64_t largest = 0;
  const double limit = std::ldexp(1.0, kMaxLatticeWidth);
  for (size_t i = 0; i < n; i += stride) {
    const double c = r == Representation::ScaledMultiply ? static_cast<double>(x[i]) / factor : static_cast<double>(x[i]) * factor;
    // Counts at or beyond 2^53, and NaN, reject the candidate outright.
    if (!(std::fabs(c) < limit)) return {n + 1, 0};
    const auto count = static_cast<int64_t>(std::nearbyint(c));
    if (same_bits(rebuild<T>(r, count, factor), x[i])) {
      largest = std::max<uint64_t>(largest, static_cast<uint64_t>(count < 0 ? -count : count));
    } else if (++bad > allowed) {
      return {bad, 0};
    }
  }
  return {bad, static_cast<uint32_t>(std::bit_width(largest))};
}

double round_significant(double v, int digits) {
  // E.g. v 0.0123456789 and digits 7 give scale 10^8 and the result 0.01234568.
  const double scale = std::pow(10.0, digits - 1 - static_cast<int>(std::floor(std::log10(v))));
  return std::nearbyint(v * scale) / scale;
}

}  // namespace

template <class T>
std::optional<Lattice> find_lattice(const T* x, size_t n) {
  if (n == 0) return std::nullopt;
  std::optional<Lattice> best;
  const size_t allowed = n / 64;
  auto consider = [&](Representation r, double factor, double spacing) {
    if (!(factor > 0) || !std::isfinite(factor)) return;
    const size_t stride = std::max<size_t>(1, n / kProbe);
    // A cheap pass over every stride-th value, with the same 1/64 allowance, runs before the full
    // pass. A later candidate replaces best only with strictly narrower counts.
    if (misfits(x, n, stride, r, factor, (n / stride) / 64).first > (n / stride) / 64) return;
    const auto [bad, width] = misfits(x, n, 1, r, factor, allowed);
    if (bad <= allowed && (!best || width < best->width)) best = Lattice{r, factor, width, spacing};
  };

  // Fixed point: the lowest set bit of all values, when the largest is close enough above it.
  int low = INT32_MAX, high = INT32_MIN;
  for (size_t i = 0; i < n; ++i) {
    if (x[i] == 0) continue;
    const auto [l, h] = bit_range(x[i]);
    low = std::min(low, l);
    high = std::max(high, h);
  }
  if (low == INT32_MAX) return Lattice{Representation::ScaledMultiply, 1.0, 0, 1.0};  // all zeros
  // Every value is a multiple of g = 2^low below 2^(high+1), so counts fit in high - low + 1 bits.
  // E.g. 0.5, 1.25 and 3 give g 0.25, counts 2, 5, 12 and width 4. low >= -1074 keeps g a non-zero
  // double.
  if (high - low + 1 <= static_cast<int>(kMaxLatticeWidth) && low >= -1074) {
    const double g = std::ldexp(1.0, low);
    best = Lattice{Representation::ScaledMultiply, g, static_cast<uint32_t>(high - low + 1), g};
    // A width of 16 or less is returned without trying the gap candidates.
    if (best->width <= 16) return best;
  }

  // Another spacing: the smallest gap between distinct magnitudes of a sample of the values.
  std::vector<double> probe;
  const size_t stride = std::max<size_t>(1, n / kProbe);
  for (size_t i = 0; i < n; i += stride) {
    if (x[i] != 0) probe.push_back(std::fabs(static_cast<double>(x[i])));
  }
  std::sort(probe.begin(), probe.end());
  double gap = 0;
  for (size_t i = 1; i < probe.size(); ++i) {
    const double d = probe[i] - probe[i - 1];
    if (d > 0 && (gap == 0 || d < gap)) gap = d;
  }
  if (gap == 0 && !probe.empty()) gap = probe[0];
  // If every sampled value is zero, only the fixed point, if any, remains.
  if (!(gap > 0)) return best;
  const double inverse = 1 / gap;
  // An inverse close to an integer, e.g. 1000 for gap 0.001, is tried as an exact divisor. Then
  // the inverse and the gap rounded to seven significant digits are tried, and the raw gap, each
  // recording gap as the spacing.
  if (std::fabs(std::nearbyint(inverse) * gap - 1) < 1e-6) consider(Representation::ScaledDivide, std::nearbyint(inverse), gap);
  consider(Representation::ScaledDivide, round_significant(inverse, 7), gap);
  consider(Representation::ScaledMultiply, round_significant(gap, 7), gap);
  consider(Representation::ScaledMultiply, gap, gap);
  return best;
}

template std::optional<Lattice> find_lattice(const float*, size_t);
template std::optional<Lattice> find_lattice(const double*, size_t);

}  // namespace tidewell::predictive
