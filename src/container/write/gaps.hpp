// A chunk's gap record, the write side.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "src/chunk/samples.hpp"

namespace tidewell::container {

// Appends the gap record of the chunk's runs (ascending, not overlapping), and its sentinel when it
// has one, as version kVersion codes them.
void write_gaps(const ChunkSamples& chunk, std::vector<uint8_t>& out);

}  // namespace tidewell::container
