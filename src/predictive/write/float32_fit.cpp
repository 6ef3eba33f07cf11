#include "src/predictive/write/float32_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tidewell::predictive {

namespace {

// The counts lie within 2^21 of zero: the offset is within that many steps of the fitted one.
constexpr double kReach = 0x1p21;
// Decimals tried at one place value at most; finer places are left once there are more.
constexpr double kMaxDecimals = 1 << 15;
// float32 gains tried on either side of the fitted one.
constexpr int kGainNeighbours = 4;

// A first look at this many values, all but one of which must be rebuilt, before all of them.
constexpr size_t kGlance = 32;

// How many of every stride-th value gain and offset miss from label + shift, counting to just past
// `allowed`.
size_t misses(const std::vector<double>& value, const std::vector<double>& label, double shift, double gain,
              double offset, size_t stride, size_t allowed) {
  size_t missed = 0;
  for (size_t i = 0; i < value.size() && missed <= allowed; i += stride) {
    const auto count = static_cast<int64_t>(label[i] + shift);
    missed += static_cast<double>(float32_lattice_sample(count, gain, offset)) != value[i];
  }
  return missed;
}

}  // namespace

std::optional<Mapping> float32_lattice(const std::vector<double>& value, const std::vector<double>& label, double step,
                                       double offset) {
  double largest = 0;
  for (const double v : value) largest = std::max(largest, std::fabs(v));
  const auto top = static_cast<float>(largest);
  const double tolerance = 4 * (static_cast<double>(std::nextafter(top, INFINITY)) - static_cast<double>(top));
  const size_t allowed = value.size() / 64;
  const double low = offset - kReach * step, high = offset + kReach * step;
  const int first = static_cast<int>(std::floor(std::log10(std::max(std::fabs(low), std::fabs(high)))));
  // Decimals from the fewest digits: at each place value, its multiples within reach.
  for (int place = first; place >= -22; --place) {
    const double unit = std::pow(10.0, std::abs(place));
    const double from = place < 0 ? std::ceil(low * unit) : std::ceil(low / unit);
    const double to = place < 0 ? std::floor(high * unit) : std::floor(high / unit);
    if (to - from > kMaxDecimals) break;
    for (double k = from; k <= to; ++k) {
      const double decimal = place < 0 ? k / unit : k * unit;
      // The count of the decimal's offset: the fitted offset at label 0 lies `shift` steps above it.
      const double shift = std::nearbyint((offset - decimal) / step);
      if (std::fabs(offset - shift * step - decimal) > tolerance) continue;
      // Of the float32 gains near the step, the one missing fewest values.
      const auto f32_offset = static_cast<double>(static_cast<float>(decimal));
      const size_t stride = std::max<size_t>(1, value.size() / kGlance);
      auto gain = static_cast<float>(step);
      for (int g = 0; g < kGainNeighbours; ++g) gain = std::nextafter(gain, 0.0f);
      std::optional<Mapping> found;
      size_t fewest = allowed;
      for (int g = 0; g <= 2 * kGainNeighbours; ++g, gain = std::nextafter(gain, INFINITY)) {
        if (misses(value, label, shift, gain, f32_offset, stride, 1) > 1) continue;
        const size_t missed = misses(value, label, shift, gain, f32_offset, 1, fewest);
        if (missed <= fewest && (!found || missed < fewest)) {
          found = Mapping{Representation::Float32Lattice, 1, static_cast<double>(gain), f32_offset};
          fewest = missed;
        }
      }
      if (found) return found;
    }
  }
  return std::nullopt;
}

}  // namespace tidewell::predictive
