// The wavelet engine's write side: a chunk mapped into float32 (only when it needs it), its gaps
// filled, coded into one bare buffer with the options, or to the target by the search, which
// measures what a reader returns after the mapping back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "src/common/fault.hpp"
#include "src/engines/wavelet/read/section.hpp"
#include "src/chunk/samples.hpp"
#include "src/chunk/prepared.hpp"
#include "src/chunk/settings.hpp"

namespace tidewell::wavelet {

// The mapping of a chunk: none for an ordinary chunk, which so keeps the bare buffer it had
// before there was a mapping. Otherwise an exponent that brings the range of the samples outside
// the gaps to [1, 2), so that the buffer's fixed flat rule and float32's range do not see the
// signal's units, and an offset at the middle of the range when float32 could not hold the
// variation on top of the magnitude. A constant chunk is coded exactly.
Mapping choose_mapping(const ChunkSamples& chunk);

// The chunk mapped and narrowed to float32 with its gaps filled, and its forward transform when an
// estimate or a target needs one. A section is the mapping, then the bare buffer.
Outcome<std::unique_ptr<PreparedChunk>> prepare(const ChunkSamples& chunk, const ChunkSettings& settings);

}  // namespace tidewell::wavelet
