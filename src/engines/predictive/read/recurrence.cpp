#include "src/engines/predictive/read/recurrence.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "src/engines/predictive/simd.hpp"

namespace tidewell::predictive {

namespace {

// One loop per order, unrolled by the compiler into four partial sums (an order's products are
// independent; one running sum would chain every addition): the sum modulo 2^64 as predict()
// defines it. For values too wide for exact doubles.
template <uint32_t Order>
void recur_order(const Predictor& p, const int64_t* r, int64_t* y, size_t count) {
  std::array<uint64_t, Order == 0 ? 1 : Order> c{};
  for (uint32_t j = 0; j < Order; ++j) c[j] = static_cast<uint64_t>(int64_t{p.coef[j]});
  const uint32_t shift = p.shift;
  for (size_t i = 0; i < count; ++i) {
    const int64_t* h = y + i;
    uint64_t sums[4] = {0, 0, 0, 0};
#pragma GCC unroll 32
    for (uint32_t j = 0; j < Order; ++j) sums[j % 4] += c[j] * static_cast<uint64_t>(h[-1 - static_cast<ptrdiff_t>(j)]);
    const uint64_t sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    y[i] = static_cast<int64_t>(static_cast<uint64_t>(r[i]) + static_cast<uint64_t>(static_cast<int64_t>(sum) >> shift));
  }
}

using Recur = void (*)(const Predictor&, const int64_t*, int64_t*, size_t);

template <size_t... Orders>
constexpr std::array<Recur, sizeof...(Orders)> recur_table(std::index_sequence<Orders...>) {
  return {&recur_order<static_cast<uint32_t>(Orders)>...};
}

constexpr auto kRecur = recur_table(std::make_index_sequence<kMaxOrder + 1>());

// The same where exact_in_double holds, in groups of kRecurrenceGroup outputs: the part of
// each prediction that reaches back before the group is one vectorised product over the
// history held as doubles (the group's own places still zero); the part inside the group
// follows in int64, output by output.
TIDEWELL_CLONES
void recur_double(const Predictor& p, const int64_t* r, int64_t* y, size_t count, double* scratch) {
  static_assert(kRecurrenceGroup == 8);
  const uint32_t order = p.order;
  const uint32_t shift = p.shift;
  std::array<uint64_t, kMaxOrder + kRecurrenceGroup> c{};  // zero past the order
  for (uint32_t j = 0; j < order; ++j) c[j] = static_cast<uint64_t>(int64_t{p.coef[j]});
  double* h = scratch + kMaxOrder;  // h[i] holds y[i]
  for (uint32_t j = 1; j <= order; ++j) h[-static_cast<ptrdiff_t>(j)] = static_cast<double>(y[-static_cast<ptrdiff_t>(j)]);
  for (size_t t = 0; t < count; t += kRecurrenceGroup) {
    std::fill(h + t, h + t + kRecurrenceGroup, 0.0);
    Double4 low{}, high{};
    for (uint32_t j = 1; j <= order; ++j) {
      const double cj = p.coef[j - 1];
      add_scaled(low, cj, h + t - j);
      add_scaled(high, cj, h + t - j + 4);
    }
    const double before[8] = {low[0], low[1], low[2], low[3], high[0], high[1], high[2], high[3]};
    const size_t m = std::min(kRecurrenceGroup, count - t);
#pragma GCC unroll 8
    for (size_t i = 0; i < kRecurrenceGroup; ++i) {
      if (i == m) break;
      // Exact in a valid stream; held inside int64 whatever a damaged one holds.
      uint64_t sum = static_cast<uint64_t>(static_cast<int64_t>(std::clamp(before[i], -0x1p62, 0x1p62)));
      for (size_t j = 1; j <= i; ++j) sum += c[j - 1] * static_cast<uint64_t>(y[t + i - j]);
      y[t + i] = static_cast<int64_t>(static_cast<uint64_t>(r[t + i]) + static_cast<uint64_t>(static_cast<int64_t>(sum) >> shift));
      h[t + i] = static_cast<double>(y[t + i]);
    }
  }
}

}  // namespace

void recur(const Predictor& p, uint32_t width, const int64_t* r, int64_t* y, size_t count, double* scratch) {
  // Below this order the groups cost more than they save.
  constexpr uint32_t kGroupedOrder = 10;
  if (p.order >= kGroupedOrder && exact_in_double(p, width)) {
    recur_double(p, r, y, count, scratch);
  } else {
    kRecur[p.order](p, r, y, count);
  }
}

}  // namespace tidewell::predictive
