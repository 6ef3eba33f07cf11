// Runs of non-finite samples as a chunk records them, and their restoration: the read side.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "src/container/container_format.hpp"

namespace tidewell::container {

struct GapRun {
  uint64_t start;
  uint64_t length;  // at least 1
  GapKind kind;
};

// Parses the gap record at bytes[pos..] of a chunk of n samples and advances `pos` past it. The
// runs must lie inside the chunk, in order, without overlapping.
std::expected<std::vector<GapRun>, std::string> read_gaps(std::span<const uint8_t> bytes, size_t& pos, uint64_t n);

// Writes each run's value over the decoded samples.
template <class T>
void restore_gaps(std::span<const GapRun> runs, T* out) {
  for (const GapRun& run : runs) {
    const T value = run.kind == GapKind::NaN      ? std::numeric_limits<T>::quiet_NaN()
                    : run.kind == GapKind::PosInf ? std::numeric_limits<T>::infinity()
                                                  : -std::numeric_limits<T>::infinity();
    for (uint64_t i = 0; i < run.length; ++i) out[run.start + i] = value;
  }
}

inline uint64_t gap_samples(std::span<const GapRun> runs) {
  uint64_t n = 0;
  for (const GapRun& run : runs) n += run.length;
  return n;
}

}  // namespace tidewell::container
