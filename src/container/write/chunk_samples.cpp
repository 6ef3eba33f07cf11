/*
 * Converts a chunk's samples to doubles, fills its gap runs with straight lines so they can be
 * coded, and appends its gap record. fill_gaps and write_gaps take the same runs, which must be
 * ascending. fill_gaps rewrites only the samples inside the runs.
 */
#include "src/container/write/chunk_samples.hpp"

#include "src/common/code_table.hpp"
#include "src/container/varint.hpp"

namespace tidewell::container {

// Each of the n samples is read in the element type that dtype selects and widened to double.
std::vector<double> ChunkSamples::values() const {
  std::vector<double> out(n);
  with_element(dtype, [&]<class T>(T) {
    for (uint64_t i = 0; i < n; ++i) out[i] = static_cast<double>(at<T>(i));
  });
  return out;
}

void fill_gaps(std::span<const GapRun> runs, std::span<float> x) {
  const size_t n = x.size();
  for (size_t r = 0; r < runs.size(); ++r) {
    const size_t start = runs[r].start;
    size_t end = start + runs[r].length;
    // Runs of different kinds may touch; fill them together as one gap.
    size_t last = r;
    while (last + 1 < runs.size() && runs[last + 1].start == end) end += runs[++last].length;
    const bool has_left = start > 0, has_right = end < n;
    // Example: x = [1, 2, NaN, NaN, 5] with a run at 2 of length 2 gives left 2, right 5 and span
    // 3, so x[2] = 3 and x[3] = 4. A gap at either end of the chunk repeats its one neighbour.
    const double left = has_left ? x[start - 1] : has_right ? x[end] : 0.0;
    const double right = has_right ? x[end] : left;
    const double span = static_cast<double>(end - start + 1);
    for (size_t k = start; k < end; ++k) {
      x[k] = static_cast<float>(left + (right - left) * (static_cast<double>(k - start + 1) / span));
    }
    // This skips the runs that were merged into this gap.
    r = last;
  }
}

void write_gaps(const ChunkSamples& chunk, std::vector<uint8_t>& out) {
  put_varint(out, chunk.gaps.size());
  uint64_t end = 0;
  for (const GapRun& run : chunk.gaps) {
    put_varint(out, run.start - end);
    // Length and kind share one varint. While each kind code is below the kind count K, a run of
    // length 3 and kind 1 codes as 2K + 1.
    put_varint(out, (run.length - 1) * gap_kinds(kVersion) + static_cast<uint64_t>(run.kind));
    end = run.start + run.length;
  }
  if (chunk.sentinel_bits) {
    for (size_t i = 0; i < row_of(kDTypes, chunk.dtype)->size; ++i) {
      out.push_back(static_cast<uint8_t>(*chunk.sentinel_bits >> (8 * i)));
    }
  }
}

}  // namespace tidewell::container
