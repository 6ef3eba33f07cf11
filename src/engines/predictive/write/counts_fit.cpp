#include "src/engines/predictive/write/counts_fit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace tidewell::predictive {

namespace {

// The counts lie within 2^17 of zero (16-bit converters, signed or not, and a margin).
constexpr double kReach = 0x1p17;
// Offsets that are multiples of a power of ten at least this many times the tolerance, and the
// most of them tried.
constexpr double kSignificance = 10;
constexpr size_t kMaxOffsets = 256;
// The powers of ten a double holds exactly.
constexpr auto kPowersOfTen = [] {
  std::array<double, 23> p{};
  p[0] = 1;
  for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// Gains of the type tried on either side of the fitted one.
constexpr int kGainNeighbours = 4;

// A first look at this many values, all but one of which must be rebuilt, before all of them.
constexpr size_t kGlance = 32;

// The sample of a count as an array of T computes it.
template <class T>
double sample(int64_t count, double gain, double offset) {
  if constexpr (std::is_same_v<T, float>) {
    return static_cast<double>(float32_lattice_sample(count, gain, offset));
  } else {
    return lattice_sample<double>(count, gain, offset);
  }
}

// How many of every stride-th value gain and offset miss from label + shift, counting to just past
// `allowed`.
template <class T>
size_t misses(const std::vector<double>& value, const std::vector<double>& label, double shift, double gain,
              double offset, size_t stride, size_t allowed) {
  size_t missed = 0;
  for (size_t i = 0; i < value.size() && missed <= allowed; i += stride) {
    const auto count = static_cast<int64_t>(label[i] + shift);
    missed += sample<T>(count, gain, offset) != value[i];
  }
  return missed;
}

}  // namespace

template <class T>
std::optional<Mapping> counts_lattice(const std::vector<double>& value, const std::vector<double>& label, double step,
                                      double offset) {
  constexpr auto representation = std::is_same_v<T, float> ? Representation::Float32Lattice : Representation::FloatLattice;
  double largest = 0;
  for (const double v : value) largest = std::max(largest, std::fabs(v));
  const auto top = static_cast<T>(largest);
  const double tolerance = 4 * (static_cast<double>(std::nextafter(top, INFINITY)) - static_cast<double>(top));
  const size_t allowed = value.size() / 64;
  // Each shift of the counts puts another offset at count 0: those within the tolerance of a
  // multiple of a power of ten are the candidates, the coarsest (the least likely by chance)
  // first, then the smallest (zero, which the lattices without an offset hold, is none). Powers
  // down to ten tolerances; the tolerance is a few spacings of the largest value, as far as a
  // fit in double can stray from values whose products were rounded to the type.
  struct Candidate {
    int place;
    double shift, decimal;
  };
  std::vector<Candidate> candidates;
  const auto [lowest, highest] = std::minmax_element(label.begin(), label.end());
  const double first = std::ceil(-kReach - *lowest), last = std::floor(kReach - *highest);
  const double widest = std::max(std::fabs(offset - first * step), std::fabs(offset - last * step));
  // Values near the type's largest leave no finite tolerance, and an offset of zero no power.
  if (!(widest > 0) || !std::isfinite(widest) || !std::isfinite(tolerance)) return std::nullopt;
  const int coarsest = static_cast<int>(std::min(22.0, std::floor(std::log10(widest))));
  const int finest = static_cast<int>(std::max(-22.0, std::ceil(std::log10(kSignificance * tolerance))));
  auto nearest = [](double v, int place) {  // the multiple of 10^place nearest v
    const double unit = kPowersOfTen[std::abs(place)];
    return place < 0 ? std::nearbyint(v * unit) / unit : std::nearbyint(v / unit) * unit;
  };
  for (double shift = first; shift <= last && finest <= coarsest; ++shift) {
    const double at_zero = offset - shift * step;
    // A multiple of a coarser power is one of the finest too: most shifts end at the first look.
    if (std::fabs(at_zero) <= tolerance || std::fabs(at_zero - nearest(at_zero, finest)) > tolerance) continue;
    for (int place = coarsest; place >= finest; --place) {
      const double decimal = nearest(at_zero, place);
      if (decimal != 0 && std::fabs(at_zero - decimal) <= tolerance) {
        candidates.push_back({place, shift, decimal});
        break;
      }
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.place != b.place ? a.place > b.place : std::fabs(a.decimal) < std::fabs(b.decimal);
  });
  if (candidates.size() > kMaxOffsets) candidates.resize(kMaxOffsets);
  // The candidate and gain of T near the step missing fewest values; the first missing none.
  std::optional<Mapping> found;
  size_t fewest = allowed;
  const size_t stride = std::max<size_t>(1, value.size() / kGlance);
  for (const Candidate& c : candidates) {
    const auto typed_offset = static_cast<double>(static_cast<T>(c.decimal));
    auto gain = static_cast<T>(step);
    for (int g = 0; g < kGainNeighbours; ++g) gain = std::nextafter(gain, T{0});
    for (int g = 0; g <= 2 * kGainNeighbours; ++g, gain = std::nextafter(gain, std::numeric_limits<T>::infinity())) {
      if (misses<T>(value, label, c.shift, gain, typed_offset, stride, 1) > 1) continue;
      const size_t missed = misses<T>(value, label, c.shift, gain, typed_offset, 1, fewest);
      if (missed <= fewest && (!found || missed < fewest)) {
        found = Mapping{representation, 1, static_cast<double>(gain), typed_offset};
        fewest = missed;
        if (missed == 0) return found;
      }
    }
  }
  return found;
}

template std::optional<Mapping> counts_lattice<float>(const std::vector<double>&, const std::vector<double>&, double,
                                                      double);
template std::optional<Mapping> counts_lattice<double>(const std::vector<double>&, const std::vector<double>&, double,
                                                       double);

}  // namespace tidewell::predictive
