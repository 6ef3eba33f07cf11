// The write side of the gap records: find the non-finite runs of a chunk, fill them so that they
// cost almost nothing and cause no ringing, and record them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "src/container/read/gaps.hpp"

namespace tidewell::container {

// Replaces each non-finite run of `x` by the straight line between its finite neighbours (the
// one neighbour's value at either end of the chunk, zero when the chunk has no finite sample) and
// returns the runs, one per maximal run of one kind.
std::vector<GapRun> fill_gaps(std::span<float> x);

// Appends the gap record of `runs` (ascending, not overlapping).
void write_gaps(std::span<const GapRun> runs, std::vector<uint8_t>& out);

}  // namespace tidewell::container
