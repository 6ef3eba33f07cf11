#include "src/engines/predictive/write/lattice.hpp"

#include "src/engines/predictive/write/lattice_fit.hpp"
#include "src/engines/predictive/write/mapping_choice.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <type_traits>
#include <vector>

namespace tidewell::predictive {

namespace {

// Integers beyond 2^53 would not convert to double exactly.
constexpr uint32_t kMaxLatticeWidth = 53;
constexpr int64_t kLargestCount = int64_t{1} << kMaxLatticeWidth;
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
  return std::bit_cast<typename Bits<T>::Int>(a) == std::bit_cast<typename Bits<T>::Int>(b);
}

// Misfits of a candidate among every stride-th value, giving up once more than `allowed`; the
// width of the largest count.
template <class T>
std::pair<size_t, uint32_t> misfits(const T* x, size_t n, size_t stride, const Mapping& m, size_t allowed) {
  // One loop per representation, which value_of and reconstruct_float then lose their switch in.
  auto run = [&]<Representation R>() -> std::pair<size_t, uint32_t> {
    Mapping local = m;
    local.representation = R;
    size_t bad = 0;
    uint64_t largest = 0;
    for (size_t i = 0; i < n; i += stride) {
      const int64_t count = value_of(local, x[i]);
      if (count > -kLargestCount && count < kLargestCount && same_bits(reconstruct_float<T>(local, count), x[i])) {
        largest = std::max<uint64_t>(largest, static_cast<uint64_t>(count < 0 ? -count : count));
      } else if (++bad > allowed) {
        return {bad, 0};
      }
    }
    return {bad, static_cast<uint32_t>(std::bit_width(largest))};
  };
  switch (m.representation) {
    case Representation::ScaledMultiply:
      return run.template operator()<Representation::ScaledMultiply>();
    case Representation::ScaledDivide:
      return run.template operator()<Representation::ScaledDivide>();
    case Representation::Float32Lattice:
      return run.template operator()<Representation::Float32Lattice>();
    default:
      break;
  }
  return run.template operator()<Representation::FloatLattice>();
}

// v to `digits` significant decimal digits (v itself where that is not a finite number).
double round_significant(double v, int digits) {
  if (!(v > 0) || !std::isfinite(v)) return v;
  const double scale = std::pow(10.0, digits - 1 - static_cast<int>(std::floor(std::log10(v))));
  const double rounded = std::nearbyint(v * scale) / scale;
  return std::isfinite(rounded) && rounded > 0 ? rounded : v;
}

// The magnitudes of up to kProbe values spread over the signal, sorted, zeros left out.
template <class T>
std::vector<double> probe_of(const T* x, size_t n) {
  std::vector<double> probe;
  const size_t stride = std::max<size_t>(1, n / kProbe);
  for (size_t i = 0; i < n; i += stride) {
    if (x[i] != 0) probe.push_back(std::fabs(static_cast<double>(x[i])));
  }
  std::sort(probe.begin(), probe.end());
  return probe;
}

// The smallest gap between distinct probed magnitudes (the smallest magnitude when all are
// equal, infinity without any): every lattice holding the values has a spacing no wider.
double smallest_gap(const std::vector<double>& probe) {
  double gap = 0;
  for (size_t i = 1; i < probe.size(); ++i) {
    const double d = probe[i] - probe[i - 1];
    if (d > 0 && (gap == 0 || d < gap)) gap = d;
  }
  if (gap == 0 && !probe.empty()) gap = probe[0];
  return probe.empty() ? INFINITY : gap;
}

// Integers: every value is the offset plus a multiple of the greatest common divisor of their
// differences from the first.
template <class T>
std::optional<Lattice> integer_lattice(const T* x, size_t n) {
  uint64_t step = 0;
  for (size_t i = 1; i < n && step != 1; ++i) {
    const int64_t d = static_cast<int64_t>(x[i]) - static_cast<int64_t>(x[0]);
    step = std::gcd(step, static_cast<uint64_t>(d < 0 ? -d : d));
  }
  if (step <= 1) return std::nullopt;
  const int64_t s = static_cast<int64_t>(step);
  const int64_t offset = ((static_cast<int64_t>(x[0]) % s) + s) % s;
  const Mapping m{Representation::IntegerLattice, step, 0, static_cast<double>(offset)};
  int64_t largest = 0;
  for (size_t i = 0; i < n; ++i) largest = std::max(largest, std::abs(value_of(m, x[i])));
  return Lattice{m, static_cast<uint32_t>(std::bit_width(static_cast<uint64_t>(largest))), static_cast<double>(step)};
}

template <class T>
std::optional<Lattice> float_lattice(const T* x, size_t n) {
  const std::vector<double> probe = probe_of(x, n);
  if (probe.empty()) return Lattice{{Representation::ScaledMultiply, 1, 1.0}, 0, 1.0};  // all zeros (of the probe)
  std::optional<Lattice> best;
  const size_t stride = std::max<size_t>(1, n / kProbe);
  // The narrowest wins, the first of equals; an estimated lattice only where coarser than the one
  // found (the same lattice again would cost a pass over the values for nothing), and one with an
  // offset, which earlier readers cannot read, only where twice as coarse (a centred one is
  // narrower, and codes no smaller); of two with an offset and one step, the one missing fewer.
  size_t best_bad = 0;
  bool best_offset = false;
  auto consider = [&](const Mapping& m, double spacing, bool estimated) {
    if (!(m.factor > 0) || !std::isfinite(m.factor)) return;
    const bool offset =
        m.representation == Representation::FloatLattice || m.representation == Representation::Float32Lattice;
    const bool coarser = best && spacing >= (offset ? 2 : 1.5) * best->spacing;
    const bool same = best && best_offset && offset && std::fabs(spacing - best->spacing) <= 1e-6 * spacing;
    if (best && estimated && !coarser && !(same && best_bad > 0)) return;
    if (misfits(x, n, stride, m, (n / stride) / 64).first > (n / stride) / 64) return;
    const auto [bad, width] = misfits(x, n, 1, m, n / 64);
    if (bad > n / 64 || (same && !coarser && bad >= best_bad)) return;
    if (!best || estimated || width < best->width) {
      best = Lattice{m, width, spacing};
      best_bad = bad;
      best_offset = offset;
    }
  };
  auto scaled = [](Representation r, double factor) { return Mapping{r, 1, factor}; };

  // Fixed point: the lowest set bit of the probed values (values with a lower one are misfits).
  int low = INT32_MAX, high = INT32_MIN;
  for (const double v : probe) {
    const auto [l, h] = bit_range(static_cast<T>(v));
    low = std::min(low, l);
    high = std::max(high, h);
  }
  if (high - low + 1 <= static_cast<int>(kMaxLatticeWidth) && low >= -1074) {
    consider(scaled(Representation::ScaledMultiply, std::ldexp(1.0, low)), std::ldexp(1.0, low), false);
  }

  // Another spacing: the smallest gap between distinct magnitudes of the probe.
  const double gap = smallest_gap(probe);
  const double inverse = 1 / gap;
  if (std::fabs(std::nearbyint(inverse) * gap - 1) < 1e-6) {
    consider(scaled(Representation::ScaledDivide, std::nearbyint(inverse)), gap, false);
  }
  consider(scaled(Representation::ScaledDivide, round_significant(inverse, 7)), gap, false);
  consider(scaled(Representation::ScaledMultiply, round_significant(gap, 7)), gap, false);
  consider(scaled(Representation::ScaledMultiply, gap), gap, false);

  // A lattice those candidates miss or find only at a finer step: one estimated from the values
  // within their rounding.
  for (const Mapping& m : lattice_candidates(x, n)) {
    consider(m, m.representation == Representation::ScaledDivide ? 1 / m.factor : m.factor, true);
  }
  return best;
}

}  // namespace

template <class T>
std::optional<Lattice> find_lattice(const T* x, size_t n) {
  if constexpr (std::is_floating_point_v<T>) {
    return float_lattice(x, n);
  } else {
    return integer_lattice(x, n);
  }
}

template <class T>
double lattice_spacing_bound(const T* x, size_t n) {
  return smallest_gap(probe_of(x, n));
}

template std::optional<Lattice> find_lattice(const float*, size_t);
template std::optional<Lattice> find_lattice(const double*, size_t);
template std::optional<Lattice> find_lattice(const int8_t*, size_t);
template std::optional<Lattice> find_lattice(const uint8_t*, size_t);
template std::optional<Lattice> find_lattice(const int16_t*, size_t);
template std::optional<Lattice> find_lattice(const uint16_t*, size_t);
template std::optional<Lattice> find_lattice(const int32_t*, size_t);
template std::optional<Lattice> find_lattice(const uint32_t*, size_t);
template double lattice_spacing_bound(const float*, size_t);
template double lattice_spacing_bound(const double*, size_t);

}  // namespace tidewell::predictive
