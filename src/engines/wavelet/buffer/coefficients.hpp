// The read side's flat coefficient sequence: the band list back to back. Its storage is left
// unset when it is made, since every value is written before it is read.
#pragma once

#include <cstdint>
#include <vector>

#include "src/engines/wavelet/transform/wavelet.hpp"

namespace tidewell {

using Coefficients = std::vector<int16_t, wavelet::Unset<int16_t>>;

}  // namespace tidewell
