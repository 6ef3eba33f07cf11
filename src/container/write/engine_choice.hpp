// Which engine codes a chunk: the one asked for, or for "auto" the first engine without a target,
// and with one the engine whose estimate is smallest, coding the next as well when its estimate
// is too close to call (the smaller section wins), or when the first cannot reach the target.
// Each engine prepares the chunk once: its estimate and its coding share that analysis.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "src/engines/wavelet/buffer/write/options.hpp"
#include "src/common/in_order.hpp"
#include "src/container/write/engine_writers.hpp"
#include "src/container/write/writer.hpp"
#include "src/chunk/samples.hpp"

namespace tidewell::container {

struct CodedChunk {
  Engine engine;
  std::vector<uint8_t> section;
};

// The options that only the wavelet engine reads, where they differ from the defaults
// ("method db4, coder deflate"): empty when they are all the defaults. The multiplier is left
// out, since a target chooses its own.
std::string wavelet_choices(const CompressionOptions& options);

// `rows` is engine_writers(), or a stand-in in tests; the settings' engine must be Auto or a
// row's. With a target, Auto codes with the wavelet engine when the options choose some of its
// own (wavelet_choices), unless it cannot reach the target on the chunk. Engines coded whatever
// comes of the others go to an idle thread of `idle`'s, when it has one.
Outcome<CodedChunk> code_chunk(std::span<const EngineWriter> rows, const ChunkSamples& chunk,
                               const Settings& settings, Idle idle = Idle{});

}  // namespace tidewell::container
