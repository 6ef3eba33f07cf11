/*
 * Appends a chunk's gap record, then its sentinel when the chunk has one, to a frame body.
 */
#include "src/container/write/gaps.hpp"

#include "src/common/code_table.hpp"
#include "src/container/container_format.hpp"
#include "src/container/varint.hpp"

namespace tidewell::container {

void write_gaps(const ChunkSamples& chunk, std::vector<uint8_t>& out) {
  put_varint(out, chunk.gaps.size());
  uint64_t end = 0;
  for (const GapRun& run : chunk.gaps) {
    // Starts are stored as the distance from the previous run's end, so runs must be ascending and
    // must not overlap, or this subtraction wraps.
    put_varint(out, run.start - end);
    put_varint(out, (run.length - 1) * gap_kinds(kVersion) + static_cast<uint64_t>(run.kind));
    end = run.start + run.length;
  }
  // The sentinel takes as many bytes as the element type's size, low byte first.
  if (chunk.sentinel_bits) {
    for (size_t i = 0; i < row_of(kDTypes, chunk.dtype)->size; ++i) {
      out.push_back(static_cast<uint8_t>(*chunk.sentinel_bits >> (8 * i)));
    }
  }
}

}  // namespace tidewell::container
