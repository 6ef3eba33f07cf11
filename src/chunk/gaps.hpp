// Runs of samples a chunk records instead of coding them (non-finite values, and samples equal
// to the declared fill value), and their restoration.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>

#include "src/chunk/element.hpp"

namespace tidewell {

// How a run of samples the codec does not code is restored: the non-finite values, (container
// version 2) the declared fill value, and (version 4) the chunk's own sentinel, a value its gap
// record holds.
enum class GapKind : uint8_t { NaN = 0, PosInf = 1, NegInf = 2, Fill = 3, Sentinel = 4 };

struct GapRun {
  uint64_t start;
  uint64_t length;  // at least 1
  GapKind kind;
};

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

}  // namespace tidewell
