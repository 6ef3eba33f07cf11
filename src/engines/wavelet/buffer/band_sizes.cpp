/*
 * Derives each level's band lengths by feeding one level's approximation length into the next
 * level's transform, and lists them in band-list order.
 */
#include "src/engines/wavelet/buffer/band_sizes.hpp"

#include <algorithm>

#include "src/engines/wavelet/buffer/method_transform.hpp"

namespace tidewell {

std::vector<size_t> BandSizes::band_lengths() const {
  std::vector<size_t> lengths{levels.back().approx};
  for (const auto& level : levels) lengths.push_back(level.detail);
  return lengths;
}

BandSizes derive_band_sizes(Method method, uint64_t samples, uint8_t levels) {
  const wavelet::Transform transform = transform_of(method);
  BandSizes sizes;
  // A signal shorter than the filter is sized as if extended to the filter length.
  size_t m = std::max<size_t>(samples, transform.filter_length());
  for (uint8_t k = 0; k < levels; ++k) {
    sizes.levels.push_back(transform.band_lengths(m));
    sizes.total += sizes.levels.back().detail;
    m = sizes.levels.back().approx;
  }
  // Needs at least one level; with none, back() is undefined.
  sizes.total += sizes.levels.back().approx;
  return sizes;
}

}  // namespace tidewell
