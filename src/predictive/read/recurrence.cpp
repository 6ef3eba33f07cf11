#include "src/predictive/read/recurrence.hpp"

#include <array>
#include <utility>

namespace tidewell::predictive {

namespace {

// One loop per order, unrolled by the compiler into four partial sums (an order's products are
// independent; one running sum would chain every addition): the sum modulo 2^64 as predict()
// defines it.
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

}  // namespace

void recur(const Predictor& p, const int64_t* r, int64_t* y, size_t count) { kRecur[p.order](p, r, y, count); }

}  // namespace tidewell::predictive
