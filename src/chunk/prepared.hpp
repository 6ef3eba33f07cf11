// A chunk an engine has prepared: its analysis taken once (the samples held in the engine's own
// form, a transform, a profile), from which it answers both the estimate that "auto" compares
// engines by and the coding.
#pragma once

#include <cstdint>
#include <vector>

#include "src/common/fault.hpp"

namespace tidewell {

class PreparedChunk {
 public:
  virtual ~PreparedChunk() = default;
  // About the bytes encode() takes to meet the settings' target, from statistics alone.
  virtual Outcome<double> estimate() = 0;
  // The frame's section after the engine byte: the chunk coded as the settings ask.
  virtual Outcome<std::vector<uint8_t>> encode() = 0;
};

}  // namespace tidewell
