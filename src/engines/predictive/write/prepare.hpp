// The predictive engine's write side: a chunk's samples in their own type, each gap holding the
// sample before it (so that integers and lattices keep their structure), coded to a bound. A
// max_error target is the engine's own bound; the other targets choose a bound from the engine's
// estimate and check the coding on what a reader returns, outside the gaps.
#pragma once

#include <memory>

#include "src/common/fault.hpp"
#include "src/chunk/prepared.hpp"
#include "src/chunk/samples.hpp"
#include "src/chunk/settings.hpp"

namespace tidewell::predictive {

// The chunk held in its own type with its gaps filled, and the engine's profile of it when an
// estimate or a target needs one. Without a target the chunk is coded losslessly.
Outcome<std::unique_ptr<PreparedChunk>> prepare(const ChunkSamples& chunk, const ChunkSettings& settings);

}  // namespace tidewell::predictive
