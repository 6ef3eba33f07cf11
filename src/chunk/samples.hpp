// One chunk as the container hands it to an engine: where its samples are in the caller's array,
// the runs recorded in its gap record instead of being coded (non-finite values, samples
// bit-equal to the declared fill value, and those equal to a sentinel of the chunk's own), found
// here, and the range of the rest.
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

// A sentinel stands this many times the range of the chunk's other samples away from them.
inline constexpr double kSentinelDistance = 2.0;

struct ChunkSamples {
  DType dtype;
  const void* first;  // the first sample, an element of the dtype, in the caller's array
  int64_t stride;     // elements from one sample to the next
  uint64_t n;
  std::vector<GapRun> gaps;  // ascending, one per maximal run of one kind
  uint64_t real;             // samples outside the gaps
  std::optional<uint64_t> sentinel_bits;  // the value of the sentinel runs, when there are any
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
std::optional<GapKind> gap_kind(T v, std::optional<uint64_t> fill_bits, std::optional<uint64_t> sentinel_bits = {}) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(v)) return GapKind::NaN;
    if (std::isinf(v)) return v > 0 ? GapKind::PosInf : GapKind::NegInf;
  }
  if (fill_bits && bits_of(v) == *fill_bits) return GapKind::Fill;
  if (sentinel_bits && bits_of(v) == *sentinel_bits) return GapKind::Sentinel;
  return std::nullopt;
}

// A value that stands in for missing samples nobody declared (a netCDF _FillValue of -9999 or
// 9.96921e36, 32767 in counts of a few hundred): the chunk's largest or smallest real sample, more
// than kSentinelDistance times the range of the other real samples (which must have one) away from
// them, however often it occurs (a chunk may hold one missing sample of many). Coded like any
// sample, it would come back near itself, where no reader knows it any more for what it was; as a
// run it comes back exact, and the rest is coded on its own range.
template <class T>
std::optional<uint64_t> find_sentinel(const ChunkSamples& c, std::optional<uint64_t> fill_bits) {
  if (c.real < 3 || !(c.lo < c.hi)) return std::nullopt;
  const auto lo = static_cast<T>(c.lo), hi = static_cast<T>(c.hi);  // exact: both were samples
  uint64_t at_lo = 0, at_hi = 0;
  double above_lo = std::numeric_limits<double>::infinity(), below_hi = -std::numeric_limits<double>::infinity();
  if (c.gaps.empty() && c.stride == 1 && (std::is_integral_v<T> || (lo != T{0} && hi != T{0}))) {
    // The usual chunk, contiguous and whole: compared as values (equal bits, zeros aside) in
    // eight lanes, as load_chunk scans, at a fraction of what coding it costs.
    constexpr size_t kLanes = 8;
    const T* x = static_cast<const T*>(c.first);
    std::array<uint64_t, kLanes> lows{}, highs{};
    std::array<T, kLanes> above, below;
    above.fill(hi);  // every sample but lo is at most hi, and one of them is hi
    below.fill(lo);
    const auto take = [&](T v, size_t lane) {
      lows[lane] += v == lo;
      highs[lane] += v == hi;
      above[lane] = v != lo && v < above[lane] ? v : above[lane];
      below[lane] = v != hi && v > below[lane] ? v : below[lane];
    };
    uint64_t i = 0;
    for (; i + kLanes <= c.n; i += kLanes) {
      for (size_t lane = 0; lane < kLanes; ++lane) take(x[i + lane], lane);
    }
    for (; i < c.n; ++i) take(x[i], i % kLanes);
    for (size_t lane = 0; lane < kLanes; ++lane) {
      at_lo += lows[lane];
      at_hi += highs[lane];
      above_lo = std::min(above_lo, static_cast<double>(above[lane]));
      below_hi = std::max(below_hi, static_cast<double>(below[lane]));
    }
  } else {
    for (uint64_t i = 0; i < c.n; ++i) {
      const T v = c.at<T>(i);
      if (gap_kind(v, fill_bits)) continue;
      const auto d = static_cast<double>(v);
      if (bits_of(v) == bits_of(lo)) ++at_lo;
      else above_lo = std::min(above_lo, d);
      if (bits_of(v) == bits_of(hi)) ++at_hi;
      else below_hi = std::max(below_hi, d);
    }
  }
  // The distance to the others, measured in their range; a rest of one value has no range.
  const auto stands_out = [](uint64_t count, double gap, double rest) {
    return count >= 1 && rest > 0 && gap > kSentinelDistance * rest;
  };
  if (stands_out(at_hi, c.hi - below_hi, below_hi - c.lo)) return bits_of(hi);
  if (stands_out(at_lo, above_lo - c.lo, c.hi - above_lo)) return bits_of(lo);
  return std::nullopt;
}

// `c` with its runs, its count of real samples and their range found again, sample by sample,
// the sentinel's samples (when given) among the runs.
template <class T>
ChunkSamples with_runs(ChunkSamples c, std::optional<uint64_t> fill_bits, std::optional<uint64_t> sentinel_bits) {
  constexpr bool may_be_inexact = sizeof(T) >= 4 && !std::is_same_v<T, float>;
  c.gaps.clear();
  c.real = c.n;
  c.lo = std::numeric_limits<double>::infinity();
  c.hi = -std::numeric_limits<double>::infinity();
  c.float32_exact = true;
  std::optional<GapKind> open;  // the kind of the run that the previous sample is in, if any
  for (uint64_t i = 0; i < c.n; ++i) {
    const T v = c.at<T>(i);
    const auto kind = gap_kind(v, fill_bits, sentinel_bits);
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

// The n samples first[0], first[stride], ... of element type T (`dtype`).
template <class T>
ChunkSamples load_chunk(const T* first, int64_t stride, uint64_t n, DType dtype, std::optional<uint64_t> fill_bits) {
  // Only float64 and the 32-bit integers have values float32 cannot hold.
  constexpr bool may_be_inexact = sizeof(T) >= 4 && !std::is_same_v<T, float>;
  ChunkSamples c{dtype, first, stride, n, {}, n, {}, std::numeric_limits<double>::infinity(),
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
  } else {
    c = with_runs<T>(c, fill_bits, std::nullopt);
  }
  const auto sentinel_bits = find_sentinel<T>(c, fill_bits);
  if (!sentinel_bits) return c;
  c = with_runs<T>(c, fill_bits, sentinel_bits);
  c.sentinel_bits = sentinel_bits;
  return c;
}

}  // namespace tidewell
