#include "src/engines/wavelet/coders/cmodel/cmodel_decode.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "src/engines/wavelet/coders/bin_rans/bin_rans_decode.hpp"
#include "src/engines/wavelet/coders/cmodel/cmodel.hpp"
#include "src/engines/wavelet/buffer/buffer_format.hpp"
#include "src/common/out_of_memory.hpp"

namespace tidewell {
namespace {

// +-(v + 1) from the magnitude tree's final node 2^width + v (v < 2^16); wraps modulo 2^16 by
// design.
int16_t value_of(uint32_t node, uint32_t width, uint32_t negative) {
  const uint32_t v_plus_1 = node - (1u << width) + 1;
  return static_cast<int16_t>(static_cast<uint16_t>(select_bit(negative, 0u - v_plus_1, v_plus_1)));
}

// One value with every check, for the end of the block and a broken initial state. `flag` is the
// previous value's zero flag and becomes this one's.
std::expected<int16_t, DecodeError> decode_checked(BinDec& dec, size_t base, uint32_t width, uint32_t& flag) {
  const auto nonzero = dec.decode_bit(base + flag * kZeroAfterNonZero);
  if (!nonzero) return std::unexpected(nonzero.error());
  flag = *nonzero;
  if (!*nonzero) return int16_t{0};
  const auto negative = dec.decode_bit(base + kSign);
  if (!negative) return std::unexpected(negative.error());
  const auto node = dec.decode_tree(base + kTree, width);
  if (!node) return std::unexpected(node.error());
  return value_of(*node, width, *negative);
}

// `out.size()` values that the block surely holds the words for, one tree depth per band width.
// The zero-flag and sign probabilities live in registers for the run: each is used again at the
// next value, and a round trip through memory would sit on the decisions' chain.
template <uint32_t Width>
void decode_run(BinDec::Run& coder, uint16_t* contexts, std::span<int16_t> out, uint32_t& previous) {
  // Locals, so that nothing on the chain goes through memory.
  BinDec::Run run = coder;
  uint32_t flag = previous;
  uint32_t after_zero = contexts[0];
  uint32_t after_nonzero = contexts[kZeroAfterNonZero];
  uint32_t sign = contexts[kSign];
  uint16_t* const tree = contexts + kTree;
  for (int16_t& value : out) {
    // This branch follows the previous value's zero test, so it is predicted as well as that.
    uint32_t nonzero;
    if (flag) {
      nonzero = run.decide(after_nonzero);
      after_nonzero = adapt(after_nonzero, nonzero);
    } else {
      nonzero = run.decide(after_zero);
      after_zero = adapt(after_zero, nonzero);
    }
    flag = nonzero;
    value = 0;
    if (!nonzero) continue;
    const uint32_t negative = run.decide(sign);
    sign = adapt(sign, negative);
    value = value_of(run.tree<Width>(tree), Width, negative);
  }
  contexts[0] = static_cast<uint16_t>(after_zero);
  contexts[kZeroAfterNonZero] = static_cast<uint16_t>(after_nonzero);
  contexts[kSign] = static_cast<uint16_t>(sign);
  coder = run;
  previous = flag;
}

using RunFunction = void (*)(BinDec::Run&, uint16_t*, std::span<int16_t>, uint32_t&);

constexpr auto kRuns = []<uint32_t... Widths>(std::integer_sequence<uint32_t, Widths...>) {
  return std::array<RunFunction, sizeof...(Widths)>{&decode_run<Widths>...};
}(std::make_integer_sequence<uint32_t, kMaxBandWidth + 1>{});

// Fills `band`, or fails with Truncated when the block runs out of words. A value costs at most
// 2 + width decisions, so while the budget covers a stretch of values it runs unchecked; only
// the last few values before the block's end take the checked way, which fails exactly where
// the words run out.
std::expected<void, DecodeError> decode_band(BinDec& dec, std::span<int16_t> band, size_t base, uint32_t width) {
  const RunFunction decode_values = kRuns[width];
  uint32_t flag = 0;
  size_t i = 0;
  while (i < band.size()) {
    const size_t sure = std::min(dec.unchecked_budget() / (2 + width), band.size() - i);
    if (sure == 0) {
      const auto value = decode_checked(dec, base, width, flag);
      if (!value) return std::unexpected(value.error());
      band[i++] = *value;
      continue;
    }
    BinDec::Run run = dec.run();
    decode_values(run, dec.table() + base, band.subspan(i, sure), flag);
    dec.resume(run);
    i += sure;
  }
  return {};
}

size_t saturating_sum(std::span<const size_t> values) {
  size_t sum = 0;
  for (const size_t v : values) sum = v > SIZE_MAX - sum ? SIZE_MAX : sum + v;
  return sum;
}

}  // namespace

namespace {

// The stream's checks, then every band decoded into the storage `make(total)` returns, band i into
// `band(storage, i)`. The storage is made only once the block could hold every coefficient.
template <class Make, class Band>
auto decode_into(std::span<const uint8_t> stream, std::span<const size_t> lengths, Make make, Band band)
    -> std::expected<decltype(make(size_t{})), DecodeError> {
  using Storage = decltype(make(size_t{}));
  const size_t n = lengths.size();
  if (stream.empty()) return std::unexpected(DecodeError::Truncated);
  if (stream[0] != n) return std::unexpected(DecodeError::Corrupt);
  if (stream.size() <= n) return std::unexpected(DecodeError::Truncated);
  const auto width_bytes = stream.subspan(1, n);
  if (std::ranges::any_of(width_bytes, [](uint8_t w) { return w > kMaxBandWidth; })) {
    return std::unexpected(DecodeError::Corrupt);
  }
  const auto block = stream.subspan(n + 1);
  if (block.size() < kStateBytes) return std::unexpected(DecodeError::Truncated);
  // Every coefficient costs at least one decision: more than the block can yield would surely end
  // in Truncated, so say so before reserving the bands.
  const size_t total = saturating_sum(lengths);
  if (total > max_decisions(block.size())) return std::unexpected(DecodeError::Truncated);

  return catch_out_of_memory(DecodeError::OutOfMemory, [&]() -> std::expected<Storage, DecodeError> {
    const std::vector<uint32_t> widths(width_bytes.begin(), width_bytes.end());
    const Layout layout = assign_contexts(widths);
    BinDec dec(block, std::max<size_t>(layout.total, 1));
    Storage storage = make(total);
    for (size_t i = 0; i < n; ++i) {
      if (auto decoded = decode_band(dec, band(storage, i), layout.offsets[i], widths[i]); !decoded) {
        return std::unexpected(decoded.error());
      }
    }
    return storage;
  });
}

}  // namespace

std::expected<Coefficients, DecodeError> decode_coeffs_flat(std::span<const uint8_t> stream,
                                                            std::span<const size_t> lengths) {
  std::vector<size_t> offsets;
  return decode_into(
      stream, lengths,
      [&](size_t total) {
        size_t offset = 0;
        for (const size_t length : lengths) offsets.push_back(std::exchange(offset, offset + length));
        return Coefficients(total);
      },
      [&](Coefficients& values, size_t i) { return std::span(values).subspan(offsets[i], lengths[i]); });
}

std::expected<std::vector<std::vector<int16_t>>, DecodeError> decode_coeffs(std::span<const uint8_t> stream,
                                                                           std::span<const size_t> lengths) {
  return decode_into(
      stream, lengths,
      [&](size_t) {
        std::vector<std::vector<int16_t>> bands;
        bands.reserve(lengths.size());
        for (const size_t length : lengths) bands.emplace_back(length);
        return bands;
      },
      [](std::vector<std::vector<int16_t>>& bands, size_t i) { return std::span(bands[i]); });
}

}  // namespace tidewell
