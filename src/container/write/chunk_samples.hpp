// One chunk as the writer hands it to an engine: its samples as given, and the runs recorded in
// its gap record instead of being coded (non-finite values, and samples bit-equal to the declared
// fill value), found here, filled for coding and written as a record.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "src/container/element.hpp"
#include "src/container/read/gaps.hpp"

namespace tidewell::container {

struct ChunkSamples {
  DType dtype;
  std::vector<double> values;  // as given (a double holds every element type exactly); gaps' are not looked at
  std::vector<GapRun> gaps;    // ascending, one per maximal run of one kind
  uint64_t real;               // samples outside the gaps
};

template <class T>
std::optional<GapKind> gap_kind(T v, std::optional<uint64_t> fill_bits) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(v)) return GapKind::NaN;
    if (std::isinf(v)) return v > 0 ? GapKind::PosInf : GapKind::NegInf;
  }
  if (fill_bits && bits_of(v) == *fill_bits) return GapKind::Fill;
  return std::nullopt;
}

// The n samples first[0], first[stride], ... of element type T (`dtype`).
template <class T>
ChunkSamples load_chunk(const T* first, int64_t stride, size_t n, DType dtype, std::optional<uint64_t> fill_bits) {
  ChunkSamples c{dtype, std::vector<double>(n), {}, n};
  std::optional<GapKind> open;  // the kind of the run that sample i - 1 ended, if any
  for (size_t i = 0; i < n; ++i) {
    const T v = first[static_cast<int64_t>(i) * stride];
    c.values[i] = static_cast<double>(v);
    const auto kind = gap_kind(v, fill_bits);
    if (kind && kind == open) {
      ++c.gaps.back().length;
    } else if (kind) {
      c.gaps.push_back({i, 1, *kind});
    }
    open = kind;
    c.real -= kind.has_value();
  }
  return c;
}

// Replaces each gap of `x` by the straight line between the samples on either side of it (the
// one neighbour's value at either end of the chunk, zero when the chunk has no other sample), so
// that it costs almost nothing and causes no ringing.
void fill_gaps(std::span<const GapRun> runs, std::span<float> x);

// Appends the gap record of `runs` (ascending, not overlapping), as version kVersion codes it.
void write_gaps(std::span<const GapRun> runs, std::vector<uint8_t>& out);

}  // namespace tidewell::container
