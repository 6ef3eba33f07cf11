// A chunk's gap record, the write side.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "src/chunk/gaps.hpp"

namespace tidewell::container {

// Appends the gap record of `runs` (ascending, not overlapping), as version kVersion codes it.
void write_gaps(std::span<const GapRun> runs, std::vector<uint8_t>& out);

}  // namespace tidewell::container
