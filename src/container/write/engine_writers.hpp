// The write side of each chunk engine, one row each: how it prepares a chunk (src/chunk/prepared.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "src/chunk/prepared.hpp"
#include "src/chunk/samples.hpp"
#include "src/chunk/settings.hpp"
#include "src/common/fault.hpp"
#include "src/container/container_format.hpp"

namespace tidewell::container {

struct EngineWriter {
  Engine code;
  // The chunk and the settings outlive what this returns.
  Outcome<std::unique_ptr<PreparedChunk>> (*prepare)(const ChunkSamples& chunk, const ChunkSettings& settings);
};

// Every engine's writer, in the order of kEngines.
std::span<const EngineWriter> engine_writers();

}  // namespace tidewell::container
