// The write side of each chunk engine, one row each. An engine prepares a chunk once (its
// analysis: the samples held in its own form, a transform, a profile), and the prepared chunk
// answers both the estimate that "auto" compares engines by and the coding, from that one
// analysis.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "src/common/fault.hpp"
#include "src/container/container_format.hpp"

namespace tidewell::container {

struct Settings;      // writer.hpp
struct ChunkSamples;  // chunk_samples.hpp

class PreparedChunk {
 public:
  virtual ~PreparedChunk() = default;
  // About the bytes encode() takes to meet the settings' target, from statistics alone.
  virtual Outcome<double> estimate() = 0;
  // The frame's section after the engine byte: the chunk coded as the settings ask.
  virtual Outcome<std::vector<uint8_t>> encode() = 0;
};

struct EngineWriter {
  Engine code;
  // The chunk and the settings outlive what this returns.
  Outcome<std::unique_ptr<PreparedChunk>> (*prepare)(const ChunkSamples& chunk, const Settings& settings);
};

// Every engine's writer, in the order of kEngines.
std::span<const EngineWriter> engine_writers();

}  // namespace tidewell::container
