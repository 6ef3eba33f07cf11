#include "src/engines/predictive/write/mapping_choice.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <limits>

#include "src/engines/predictive/model.hpp"
#include "src/engines/predictive/write/lattice.hpp"

namespace tidewell::predictive {

namespace {

// Quantised values stay below 2^62 in magnitude, so that the sequence's sums cannot overflow
// where the predictor would need them.
constexpr double kMaxQuantised = 0x1p62;

template <class T>
double largest_magnitude(const T* x, size_t n) {
  double largest = 0;
  for (size_t i = 0; i < n; ++i) largest = std::max(largest, std::fabs(static_cast<double>(x[i])));
  return largest;
}

Mapping scaled(const Lattice& lattice, uint64_t step) {
  Mapping m = lattice.mapping;
  m.step = step;
  return m;
}

}  // namespace

// A rough size of the sequence a mapping gives, from the first few thousand values: the bit
// lengths of their second differences, or of their first where those are smaller.
template <class T>
uint64_t rough_bits(const Mapping& m, const T* x, size_t n) {
  const size_t count = std::min<size_t>(n, 8192);
  uint64_t first = 0, second = 0;
  int64_t a = 0, b = 0;
  for (size_t i = 0; i < count; ++i) {
    const int64_t v = value_of(m, x[i]);
    const auto d1 = static_cast<int64_t>(static_cast<uint64_t>(v) - static_cast<uint64_t>(a));
    const auto d2 = static_cast<int64_t>(static_cast<uint64_t>(d1) - static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
    first += std::bit_width(zigzag(d1));
    second += std::bit_width(zigzag(d2));
    b = a;
    a = v;
  }
  return std::min(first, second);
}

template <class T>
Mapping lossless_mapping(const T* x, size_t n) {
  if constexpr (std::is_floating_point_v<T>) {
    const Mapping bits{Representation::OrderedBits, 1, 0};
    const auto lattice = find_lattice(x, n);
    if (!lattice) return bits;
    // A lattice far finer than most values (a fixed point spanning many octaves) can code
    // larger than the floats' own bits.
    const Mapping on_lattice = scaled(*lattice, 1);
    return lattice->width <= 32 || rough_bits(on_lattice, x, n) <= rough_bits(bits, x, n) ? on_lattice : bits;
  } else {
    const auto lattice = find_lattice(x, n);
    return lattice ? lattice->mapping : Mapping{Representation::Integers, 1, 0};
  }
}

template <class T>
Mapping choose_mapping(const T* x, size_t n, double max_error) {
  if constexpr (!std::is_floating_point_v<T>) {
    // An odd step 2h + 1 moves no integer by more than h: counts of the lattice, when that step
    // is at least as coarse.
    const double h = std::floor(std::min(max_error, 0x1p40));
    const Mapping counts{Representation::Integers, 2 * static_cast<uint64_t>(h) + 1, 0};
    const auto lattice = find_lattice(x, n);
    if (!lattice) return counts;
    const double k = 2 * std::floor(std::min(max_error / lattice->spacing, 0x1p40)) + 1;
    const double step = k * lattice->spacing;
    return step >= static_cast<double>(counts.step) && step <= static_cast<double>(kMaxIntegerStep)
               ? scaled(*lattice, static_cast<uint64_t>(step))
               : counts;
  } else {
    if (max_error == 0) return lossless_mapping(x, n);
    const double largest = largest_magnitude(x, n);
    // The quotient picking a sample's integer, the product bringing it back and the rounding to
    // T each err by up to an ulp of the largest magnitude or half of one: the quantisers get the
    // bound less two ulps, so that a sample half a step from two reconstructions still meets it.
    const T top = static_cast<T>(std::min<double>(largest + max_error, std::numeric_limits<T>::max()));
    const double rounding = 2 * (static_cast<double>(std::nextafter(top, std::numeric_limits<T>::infinity())) - static_cast<double>(top));
    const double bound = max_error - rounding;
    if (!(bound > 0)) return lossless_mapping(x, n);
    // A lattice only codes smaller than quantising when the bound spans few of its steps.
    constexpr double kCoarseLattice = 64;
    if (const auto lattice = bound < kCoarseLattice * lattice_spacing_bound(x, n) ? find_lattice(x, n) : std::nullopt) {
      const double h = std::floor(std::min(bound / lattice->spacing, 0x1p40));
      const double step = 2 * h + 1;
      if (step * lattice->spacing >= 2 * bound) return scaled(*lattice, static_cast<uint64_t>(step));
    }
    const double step = std::min(2 * bound, DBL_MAX);
    if (largest / step >= kMaxQuantised) return lossless_mapping(x, n);
    return Mapping{Representation::Quantised, 1, step};
  }
}

#define TIDEWELL_MAPPING(T)                                    \
  template Mapping choose_mapping(const T*, size_t, double); \
  template Mapping lossless_mapping(const T*, size_t);
TIDEWELL_MAPPING(float)
TIDEWELL_MAPPING(double)
TIDEWELL_MAPPING(int8_t)
TIDEWELL_MAPPING(uint8_t)
TIDEWELL_MAPPING(int16_t)
TIDEWELL_MAPPING(uint16_t)
TIDEWELL_MAPPING(int32_t)
TIDEWELL_MAPPING(uint32_t)
#undef TIDEWELL_MAPPING

}  // namespace tidewell::predictive
