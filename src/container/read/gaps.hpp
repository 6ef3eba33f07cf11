// A chunk's gap record, the read side: the runs of samples it restores rather than codes.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "src/container/container_format.hpp"
#include "src/container/layout.hpp"

namespace tidewell::container {

// Parses the gap record at bytes[pos..] of a chunk of n samples of `layout` and advances `pos`
// past it; `sentinel_bits` gets the chunk's sentinel (0 without one). The runs must lie inside the
// chunk, in order, without overlapping, and be of a kind the layout can hold: non-finite values
// only in floats, fill values only where one is declared; a sentinel is a finite element.
std::expected<std::vector<GapRun>, std::string> read_gaps(std::span<const uint8_t> bytes, size_t& pos, uint64_t n,
                                                          const Layout& layout, uint64_t& sentinel_bits);

}  // namespace tidewell::container
