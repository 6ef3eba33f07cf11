// What an engine is asked for: the wavelet engine's options, the quality target, and what to do
// with a target a chunk cannot reach.
#pragma once

#include "src/engines/wavelet/buffer/write/options.hpp"
#include "src/chunk/target.hpp"

namespace tidewell {

struct ChunkSettings {
  CompressionOptions options;  // method, scale and cutoff, coder; the multiplier unless a target is set
  Target target;
  OutOfReach out_of_reach = OutOfReach::Fail;  // not recorded: a reader needs no target to decode
};

}  // namespace tidewell
