// The predictive engine's write side: a chunk's samples in their own type, each gap holding the
// sample before it (so that integers and lattices keep their structure), coded to a bound. A
// max_error target is the engine's own bound; the other targets choose a bound from the engine's
// estimate and check the coding on what a reader returns, outside the gaps.
#pragma once

#include <cstdint>
#include <vector>

#include "src/common/fault.hpp"
#include "src/container/write/chunk_samples.hpp"

namespace tidewell::container {

struct Settings;

// The section of a predictive frame: one stream. Without a target the chunk is coded losslessly.
Outcome<std::vector<uint8_t>> encode_predictive(const ChunkSamples& chunk, const Settings& settings);

// About the section's bytes for the settings' target, from the engine's estimate alone.
Outcome<double> estimate_predictive(const ChunkSamples& chunk, const Settings& settings);

}  // namespace tidewell::container
