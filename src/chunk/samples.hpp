// One chunk as the container hands it to an engine: where its samples are in the caller's array,
// the runs recorded in its gap record instead of being coded (non-finite values, and samples
// bit-equal to the declared fill value), found here, and the range of the rest.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "src/chunk/element.hpp"
#include "src/chunk/gaps.hpp"

namespace tidewell {

struct ChunkSamples {
  DType dtype;
  const void* first;  // the first sample, an element of the dtype, in the caller's array
  int64_t stride;     // elements from one sample to the next
  uint64_t n;
  std::vector<GapRun> gaps;  // ascending, one per maximal run of one kind
  uint64_t real;             // samples outside the gaps
  // Of the real samples: the smallest and the largest (lo > hi when there is none), and whether
  // float32 holds every one exactly.
  double lo;
  double hi;
  bool float32_exact;

  template <class T>
  T at(uint64_t i) const {
    return static_cast<const T*>(first)[static_cast<int64_t>(i) * stride];
  }

  // Every sample as a double, which holds each element type exactly.
  std::vector<double> values() const;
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
ChunkSamples load_chunk(const T* first, int64_t stride, uint64_t n, DType dtype, std::optional<uint64_t> fill_bits) {
  // Only float64 and the 32-bit integers have values float32 cannot hold.
  constexpr bool may_be_inexact = sizeof(T) >= 4 && !std::is_same_v<T, float>;
  ChunkSamples c{dtype, first, stride, n, {}, n, std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity(), true};
  // Most chunks have no gap: one plain pass finds that out and the range, without runs to track.
  // Eight lanes (sample i in lane i % 8) and a step known at compile time for contiguous rows let
  // the compiler run it several samples at a time.
  constexpr uint64_t kLanes = 8;
  std::array<T, kLanes> lo, hi;
  lo.fill(std::numeric_limits<T>::max());
  hi.fill(std::numeric_limits<T>::lowest());
  bool gaps = false, exact = true;
  const auto take = [&](T v, uint64_t lane) {
    if constexpr (std::is_floating_point_v<T>) gaps |= !std::isfinite(v);
    if (fill_bits) gaps |= bits_of(v) == *fill_bits;
    lo[lane] = v < lo[lane] ? v : lo[lane];
    hi[lane] = v > hi[lane] ? v : hi[lane];
    if constexpr (may_be_inexact) exact &= static_cast<T>(static_cast<float>(v)) == v;
  };
  const auto scan = [&](auto step) {
    uint64_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
      for (uint64_t lane = 0; lane < kLanes; ++lane) take(first[static_cast<int64_t>(i + lane) * step], lane);
    }
    for (; i < n; ++i) take(first[static_cast<int64_t>(i) * step], i % kLanes);
  };
  if (stride == 1) {
    scan(std::integral_constant<int64_t, 1>{});
  } else {
    scan(stride);
  }
  if (!gaps) {
    if (n > 0) {
      c.lo = static_cast<double>(*std::min_element(lo.begin(), lo.end()));
      c.hi = static_cast<double>(*std::max_element(hi.begin(), hi.end()));
    }
    c.float32_exact = exact;
    return c;
  }
  std::optional<GapKind> open;  // the kind of the run that the previous sample is in, if any
  for (uint64_t i = 0; i < n; ++i) {
    const T v = c.at<T>(i);
    const auto kind = gap_kind(v, fill_bits);
    if (!kind) {
      const auto d = static_cast<double>(v);
      c.lo = std::min(c.lo, d);
      c.hi = std::max(c.hi, d);
      if constexpr (may_be_inexact) c.float32_exact &= static_cast<double>(static_cast<float>(d)) == d;
    } else if (kind == open) {
      ++c.gaps.back().length;
    } else {
      c.gaps.push_back({i, 1, *kind});
    }
    c.real -= kind.has_value();
    open = kind;
  }
  return c;
}

}  // namespace tidewell
