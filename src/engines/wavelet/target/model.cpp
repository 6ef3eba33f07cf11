/*
 * Builds, once per chunk, a per-band histogram of coefficient magnitudes and estimates from it the
 * RMS error and coded size at any multiplier q. Each bin is taken as log-uniform between its
 * edges, so the estimates move smoothly with q. The approximation band uses threshold 1, the
 * detail bands the options' dead-zone threshold; solve and inside pick the search's next
 * multiplier.
 */
#include "src/engines/wavelet/target/model.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "src/engines/wavelet/buffer/write/quantiser.hpp"

namespace tidewell::wavelet {

Model::Model(const Chunk& c) : samples_(static_cast<double>(c.reference.size())) {
  const auto add = [&](std::span<const float> values, uint16_t threshold) {
    std::vector<uint32_t> counts(kBins);
    // Dropping the sign and shifting by 20 keeps 8 exponent bits and 3 mantissa bits, hence 2048
    // bins; e.g. 1.0f (0x3F800000) falls in bin 1016.
    for (const float v : values) ++counts[(std::bit_cast<uint32_t>(v) & 0x7FFFFFFFu) >> 20];
    Band band{{}, values.size(), std::max<uint16_t>(threshold, 1)};
    // Bin 0 holds zeros and subnormals: they quantise to zero at any multiplier worth trying.
    // The bins from kFiniteBins up hold infinities and NaN, which a finite signal never yields.
    for (uint32_t bin = 1; bin < kFiniteBins; ++bin) {
      const double low = edge(bin), high = edge(bin + 1);
      if (counts[bin]) band.bins.push_back({std::sqrt(low * high), low, high, counts[bin]});
    }
    bands_.push_back(std::move(band));
  };
  add(c.analysis.approx(), 0);
  const uint16_t threshold = dead_zone_threshold(c.options.scale, c.options.cutoff);
  for (size_t level = 1; level <= c.analysis.lengths.size(); ++level) add(c.analysis.detail(level), threshold);
}

double Model::error(float q) const {
  double energy = 0;
  // A kept coefficient's rounding error is uniform over one step of 1/q, variance 1/(12 q^2); e.g.
  // q = 10 gives 1/1200.
  const double rounding = 1.0 / (12.0 * double{q} * q);
  for (const Band& band : bands_) {
    for (const Bin& bin : band.bins) {
      const double kept = bin.count * kept_share(bin, band, q);
      energy += kept * rounding + (bin.count - kept) * bin.value * bin.value;
    }
  }
  return std::sqrt(energy / samples_);
}

double Model::bytes(float q) const {
  double bits = 0;
  for (const Band& band : bands_) {
    double nonzero = 0;
    for (const Bin& bin : band.bins) {
      const double kept = bin.count * kept_share(bin, band, q);
      nonzero += kept;
      // Two bits for sign and length, plus the magnitude's bits: a value times q of 8 costs 2 + 3
      // = 5 bits.
      bits += kept * (2.0 + std::log2(std::max(1.0, bin.value * q)));
    }
    const double n = static_cast<double>(band.size), p = nonzero / n;
    // Binary entropy of the zero flags: p = 0.5 costs one bit per coefficient, and p of 0 or 1
    // costs nothing.
    if (p > 0 && p < 1) bits += n * (-p * std::log2(p) - (1 - p) * std::log2(1 - p));
  }
  return bits / 8;
}

// bin << 20 rebuilds the float bits of the bin's lower edge, so edge(bin + 1) is its upper edge.
double Model::edge(uint32_t bin) { return std::bit_cast<float>(bin << 20); }

double Model::kept_share(const Bin& bin, const Band& band, float q) {
  // A coefficient is kept when |v|q rounds to at least smallest_kept, i.e. |v| >= (smallest_kept -
  // 0.5) / q; threshold 1 at q = 4 gives 0.125.
  const double least = (band.smallest_kept - 0.5) / q;  // rounding half away from zero
  if (least <= bin.low) return 1;
  if (least >= bin.high) return 0;
  return std::log(bin.high / least) / std::log(bin.high / bin.low);
}

float solve(float lo, float hi, bool rising, double goal, const std::function<double(float)>& model) {
  if (model(rising ? hi : lo) <= goal) return rising ? hi : lo;
  double a = lo, b = hi;
  // Bisects geometrically for at most 40 steps or until the ends are within 0.01%; the end
  // returned is on the fitting side of the last split, or hi or lo itself if no split moved it.
  for (int i = 0; i < 40 && b / a > 1.0001; ++i) {
    const double m = std::sqrt(a * b);
    const bool fits = model(static_cast<float>(m)) <= goal;
    (fits == rising ? a : b) = m;
  }
  return static_cast<float>(rising ? a : b);
}

float inside(double next, float lo, float hi) {
  if (next > lo && next < hi) return static_cast<float>(next);
  // Otherwise takes the geometric middle of the bracket: lo 2 and hi 8 give 4.
  return static_cast<float>(std::sqrt(double{lo} * hi));
}
}  // namespace tidewell::wavelet
