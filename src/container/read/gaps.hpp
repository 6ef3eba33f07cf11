// Runs of samples a chunk records instead of coding them (non-finite values, and samples equal
// to the declared fill value), and their restoration: the read side.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "src/container/container_format.hpp"
#include "src/container/element.hpp"
#include "src/container/layout.hpp"

namespace tidewell::container {

struct GapRun {
  uint64_t start;
  uint64_t length;  // at least 1
  GapKind kind;
};

// Parses the gap record at bytes[pos..] of a chunk of n samples of `layout` and advances `pos`
// past it; `sentinel_bits` gets the chunk's sentinel (0 without one). The runs must lie inside the
// chunk, in order, without overlapping, and be of a kind the layout can hold: non-finite values
// only in floats, fill values only where one is declared; a sentinel is a finite element.
std::expected<std::vector<GapRun>, std::string> read_gaps(std::span<const uint8_t> bytes, size_t& pos, uint64_t n,
                                                          const Layout& layout, uint64_t& sentinel_bits);

// Writes each run's value over the decoded samples; `fill_bits` is the layout's, for fill runs,
// `sentinel_bits` the chunk's, for sentinel runs.
template <class T>
void restore_gaps(std::span<const GapRun> runs, uint64_t fill_bits, uint64_t sentinel_bits, T* out) {
  for (const GapRun& run : runs) {
    T value = element_of<T>(run.kind == GapKind::Sentinel ? sentinel_bits : fill_bits);
    if constexpr (std::is_floating_point_v<T>) {
      if (run.kind == GapKind::NaN) value = std::numeric_limits<T>::quiet_NaN();
      if (run.kind == GapKind::PosInf) value = std::numeric_limits<T>::infinity();
      if (run.kind == GapKind::NegInf) value = -std::numeric_limits<T>::infinity();
    }
    for (uint64_t i = 0; i < run.length; ++i) out[run.start + i] = value;
  }
}

// Calls f(i) for every sample of a chunk of n outside the gaps: its real samples.
template <class F>
void for_each_real(uint64_t n, std::span<const GapRun> gaps, F f) {
  uint64_t i = 0;
  for (const GapRun& g : gaps) {
    for (; i < g.start; ++i) f(i);
    i = g.start + g.length;
  }
  for (; i < n; ++i) f(i);
}

// Samples in runs of any kind.
inline uint64_t gap_total(std::span<const GapRun> runs) {
  uint64_t n = 0;
  for (const GapRun& run : runs) n += run.length;
  return n;
}

// Samples in runs of `kind`; of the non-finite kinds for NaN.
inline uint64_t gap_samples(std::span<const GapRun> runs, GapKind kind) {
  const auto non_finite = [](GapKind k) { return k == GapKind::NaN || k == GapKind::PosInf || k == GapKind::NegInf; };
  uint64_t n = 0;
  for (const GapRun& run : runs) n += (kind == GapKind::NaN ? non_finite(run.kind) : run.kind == kind) ? run.length : 0;
  return n;
}

}  // namespace tidewell::container
