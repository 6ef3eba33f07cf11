/*
 * Widens a chunk's n samples, whatever their element type, into one vector of doubles.
 */
#include "src/chunk/samples.hpp"

namespace tidewell {

std::vector<double> ChunkSamples::values() const {
  std::vector<double> out(n);
  // with_element picks T from dtype; a code without its own case reads as double.
  with_element(dtype, [&]<class T>(T) {
    for (uint64_t i = 0; i < n; ++i) out[i] = static_cast<double>(at<T>(i));
  });
  return out;
}

}  // namespace tidewell
