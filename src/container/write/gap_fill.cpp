/*
 * Finds the non-finite runs of a float chunk, overwrites them with straight lines between finite
 * neighbours, and appends their gap record. The runs that fill_gaps returns are meant for
 * write_gaps.
 */
#include "src/container/write/gap_fill.hpp"

#include <cmath>

#include "src/container/varint.hpp"

namespace tidewell::container {
namespace {

// This is only called on non-finite values, so anything that is not NaN is an infinity, and its
// sign picks the kind.
GapKind kind_of(float v) { return std::isnan(v) ? GapKind::NaN : v > 0 ? GapKind::PosInf : GapKind::NegInf; }

}  // namespace

std::vector<GapRun> fill_gaps(std::span<float> x) {
  std::vector<GapRun> runs;
  const size_t n = x.size();
  size_t i = 0;
  while (i < n) {
    if (std::isfinite(x[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    const GapKind kind = kind_of(x[i]);
    while (i < n && !std::isfinite(x[i]) && kind_of(x[i]) == kind) ++i;
    runs.push_back({start, i - start, kind});
  }
  // Fill after finding every run, so that a run's right neighbour is an original finite sample.
  for (size_t r = 0; r < runs.size(); ++r) {
    const size_t start = runs[r].start;
    size_t end = start + runs[r].length;
    // Runs of different kinds may touch; fill them together as one gap.
    size_t last = r;
    while (last + 1 < runs.size() && runs[last + 1].start == end) end += runs[++last].length;
    const bool has_left = start > 0, has_right = end < n;
    // For example, [NaN, 4, 8] gives a run at 0 with no left neighbour, so left = right = 4 and
    // x[0] becomes 4.
    const double left = has_left ? x[start - 1] : has_right ? x[end] : 0.0;
    const double right = has_right ? x[end] : left;
    const double span = static_cast<double>(end - start + 1);
    for (size_t k = start; k < end; ++k) {
      x[k] = static_cast<float>(left + (right - left) * (static_cast<double>(k - start + 1) / span));
    }
    r = last;
  }
  return runs;
}

void write_gaps(std::span<const GapRun> runs, std::vector<uint8_t>& out) {
  put_varint(out, runs.size());
  uint64_t end = 0;
  for (const GapRun& run : runs) {
    put_varint(out, run.start - end);
    // Since every run has length 1 or more, length − 1 ≥ 0. Packing it with the kind as (length −
    // 1) · kGapKinds + kind keeps short runs to one byte.
    put_varint(out, (run.length - 1) * kGapKinds + static_cast<uint64_t>(run.kind));
    end = run.start + run.length;
  }
}

}  // namespace tidewell::container
