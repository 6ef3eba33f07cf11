// The read side of the codec: a compressed buffer (untrusted bytes) -> float32 samples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "src/errors.hpp"

namespace tidewell {

Result<std::vector<float>> decompress(std::span<const uint8_t> data);

}  // namespace tidewell
