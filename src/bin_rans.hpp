// Binary adaptive rANS: the coding core under both entropy coders.
//
// Read me first, the traps:
// - rANS is last in, first out. The encoder only records decisions while the model runs;
//   finish() codes them from the last to the first, so that the decoder, reading forward,
//   meets the first decision first.
// - The block is the final encoder state (4 bytes LE), then the 16-bit words in the order the
//   decoder consumes them, which is the reverse of the order the encoder emits them.
// - A probability is that of bit 0, in 1/4096 units. Bit 0 owns [0, p), bit 1 owns [p, 4096).
//   The (frequency, start) pair is taken before the context adapts; encoder and decoder adapt
//   the same way, after the decision, in the context that coded it.
// - The decoder's initial state comes from untrusted bytes and may lie below 2^16 (even 0);
//   only then can one decision need more than one word.
// - Bytes after the last needed word are ignored, and the final decoder state is not checked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "src/byte_io.hpp"

namespace tidewell {

inline constexpr uint32_t kProbOne = 4096;  // 12-bit probabilities
inline constexpr uint16_t kProbStart = 2048;
inline constexpr uint32_t kStateLow = 1u << 16;  // the state lives in [2^16, 2^32)

// The adaptation rule, identical on both sides: after bit 0, p + ((4096 - p) >> 4); after bit 1,
// p - (p >> 4); then a clamp to 1..4095. The clamp never changes a value in 1..4095 (checked
// below), and every probability starts at 2048, so it is left out of the hot loops. From 2048,
// p in fact stays within 15..4081 (checked below too), whatever the decoded bits are.
inline constexpr uint16_t adapt(uint32_t p, uint32_t bit) {
  return static_cast<uint16_t>(bit ? p - (p >> 4) : p + ((kProbOne - p) >> 4));
}

static_assert([] {
  for (uint32_t p = 1; p < kProbOne; ++p) {
    for (uint32_t bit = 0; bit < 2; ++bit) {
      if (adapt(p, bit) < 1 || adapt(p, bit) > kProbOne - 1) return false;
    }
  }
  return true;
}());

inline constexpr uint32_t kProbLowest = 15;
inline constexpr uint32_t kProbHighest = 4081;

static_assert([] {
  if (kProbStart < kProbLowest || kProbStart > kProbHighest) return false;
  for (uint32_t p = kProbLowest; p <= kProbHighest; ++p) {
    for (uint32_t bit = 0; bit < 2; ++bit) {
      if (adapt(p, bit) < kProbLowest || adapt(p, bit) > kProbHighest) return false;
    }
  }
  return true;
}());

// Exact x / f for x < 2^32 and 1 <= f < 4096 by one multiplication: the encoder's division sits
// on the state's dependency chain.
// For f >= 2, m_f = ceil(2^64 / f) = 2^64 / f + e with 0 <= e < 1 (it fits 64 bits), and
//   (x * m_f) >> 64 = floor(x * m_f / 2^64) = floor(x / f + x * e / 2^64).
// Write x = q * f + r with 0 <= r <= f - 1, so x / f = q + r / f <= q + 1 - 1/f. The error term
// satisfies 0 <= x * e / 2^64 < 2^32 / 2^64 = 2^-32 < 1/f, so the sum stays in [q, q + 1) and the
// floor is exactly q. m_1 = 2^64 does not fit; f = 1 needs p = 1 or 4095, which the adaptation
// never reaches from 2048, so it takes a branch that is never taken in practice.
inline constexpr std::array<uint64_t, kProbOne> kReciprocals = [] {
  std::array<uint64_t, kProbOne> table{};
  for (uint64_t f = 2; f < kProbOne; ++f) table[f] = UINT64_MAX / f + 1;
  return table;
}();

inline uint32_t divide_by_freq(uint32_t x, uint32_t f) {
  __extension__ using u128 = unsigned __int128;
  if (f == 1) [[unlikely]] return x;
  return static_cast<uint32_t>((static_cast<u128>(x) * kReciprocals[f]) >> 64);
}

// How many decisions a block of `block_bytes` bytes can possibly yield before the decoder runs out
// of words; decoders refuse larger requests before reserving anything, so that a claim the block
// cannot carry costs no memory.
// Probabilities stay within 15..4081, so a decision's frequency f does too. After every successful
// decode_bit, 2^16 <= x < 2^32. A decision maps x = 4096a + t (a = x >> 12) to f * a + t - s =
// x - (4096 - f) * a - s <= x - 15a, and x - 15a < x * (1 - 225/65536) for x >= 2^16: a decision
// that reads no word costs log2(x) more than 1/202 bit. One that reads a word ends below
// (x - a + 1) * 2^16 < x * 2^16, so it gains less than 16 bits. log2(x) stays within [16, 32), so
// with W words at most (16 + 16W) * 202 decisions read none and at most W read some (a broken
// initial state below 2^16 included): fewer than (16 + 16W) * 203 in all. A block of B bytes
// holds at most (B - 4) / 2 words, so it yields fewer than (16 + 8B) * 203 decisions;
// (16 + 8B) * 256 is a round bound above that. The cheapest stream there is, all decisions at
// p = 4081, reaches about 1510 decisions per byte; the bound allows 2048.
inline constexpr size_t max_decisions(size_t block_bytes) {
  constexpr size_t kLimit = (SIZE_MAX / 256 - 16) / 8;
  return block_bytes > kLimit ? SIZE_MAX : (16 + 8 * block_bytes) * 256;
}

// Records decisions, then codes them all at once in finish().
class BinEnc {
 public:
  // Room for exactly `decisions` decisions is taken here, once; encode_bit may be called at most
  // that many times. `contexts` must be at least 1.
  BinEnc(size_t contexts, size_t decisions)
      : probs_(contexts, kProbStart), records_(std::make_unique_for_overwrite<uint16_t[]>(decisions)) {}

  // One record per decision: the probability p (12 bits) and the bit (bit 12). The frequency and
  // start follow from them: (p, 0) for bit 0, (4096 - p, p) for bit 1.
  void encode_bit(size_t context, uint32_t bit) {
    uint16_t& p = probs_[context];
    records_[count_++] = static_cast<uint16_t>(p | (bit << 12));
    p = adapt(p, bit);
  }

  // Records the low `depth` bits of `value`, the most significant first, down a binary tree whose
  // node n is context base + n: the first bit at node 1, after bit b node 2n + b.
  void encode_tree(size_t base, uint32_t value, uint32_t depth) {
    size_t node = 1;
    for (uint32_t k = depth; k-- > 0;) {
      const uint32_t b = (value >> k) & 1;
      encode_bit(base + node, b);
      node = 2 * node + b;
    }
  }

  // Codes the recorded decisions from the last to the first and returns the rANS block.
  std::vector<uint8_t> finish() && {
    uint16_t* records = records_.get();
    // Words are stored downward from the top of the record array, over records already coded:
    // at most one word per decision, so `first_word` never drops below the record being coded.
    size_t first_word = count_;
    uint32_t x = kStateLow;
    for (size_t i = count_; i-- > 0;) {
      const uint32_t p = records[i] & 4095;
      const uint32_t bit = records[i] >> 12;
      const uint32_t f = bit ? kProbOne - p : p;
      const uint32_t s = bit ? p : 0;
      // Keep x < f * 2^20 so that the coded state stays below 2^32. As x < 2^32 and
      // f * 2^20 >= 2^20, one shift always suffices (x >> 16 < 2^16), and it leaves
      // x >= f * 2^4, so the coded state stays >= 2^16.
      if (x >= (f << 20)) {
        records[--first_word] = static_cast<uint16_t>(x);
        x >>= 16;
      }
      // x' = (x / f) * 4096 + x % f + s = x + s + q * (4096 - f), all below 2^32.
      x += s + divide_by_freq(x, f) * (kProbOne - f);
    }
    std::vector<uint8_t> block(4 + 2 * (count_ - first_word));
    store_le32(block.data(), x);
    uint8_t* out = block.data() + 4;
    for (size_t i = first_word; i < count_; ++i, out += 2) store_le16(out, records[i]);
    return block;
  }

 private:
  std::vector<uint16_t> probs_;
  std::unique_ptr<uint16_t[]> records_;
  size_t count_ = 0;
};

enum class BinDecError : uint8_t { Truncated };

// Decodes decisions from a borrowed rANS block.
class BinDec {
 public:
  // `block` must hold at least 4 bytes; `contexts` at least 1.
  BinDec(std::span<const uint8_t> block, size_t contexts)
      : probs_(contexts, kProbStart),
        x_(load_le32(block.data())),
        next_(block.data() + 4),
        end_(block.data() + block.size()) {}

  std::expected<uint32_t, BinDecError> decode_bit(size_t context) {
    return decode_with(probs_[context], probs_[context]);
  }

  // The mirror of BinEnc::encode_tree: decodes `depth` bits and returns 2^depth + their value.
  std::expected<uint32_t, BinDecError> decode_tree(size_t base, uint32_t depth) {
    uint16_t* const tree = probs_.data() + base;
    uint32_t node = 1;
    if (depth == 0) return node;
    uint32_t p = tree[1];
    for (uint32_t k = 1; k < depth; ++k) {
      // Both children's probabilities are loaded before this bit is known, so that the next
      // decision waits for a selection instead of a load. The last level has no children.
      const uint32_t p0 = tree[2 * node];
      const uint32_t p1 = tree[2 * node + 1];
      const auto b = decode_with(tree[node], p);
      if (!b) return b;
      node = 2 * node + *b;
      p = *b ? p1 : p0;
    }
    const auto b = decode_with(tree[node], p);
    if (!b) return b;
    return 2 * node + *b;
  }

 private:
  // One decision with probability p, which `prob` holds; `prob` adapts.
  std::expected<uint32_t, BinDecError> decode_with(uint16_t& prob, uint32_t p) {
    const uint32_t t = x_ & (kProbOne - 1);
    const uint32_t bit = t >= p;
    const uint32_t f = bit ? kProbOne - p : p;
    const uint32_t s = bit ? p : 0;
    // 0 <= t - s < f by the choice of bit, so x' < f * ((x >> 12) + 1) <= 4095 * 2^20.
    x_ = f * (x_ >> 12) + t - s;
    if (x_ < kStateLow) [[unlikely]] {
      if (!refill()) return std::unexpected(BinDecError::Truncated);
    }
    prob = adapt(p, bit);
    return bit;
  }

  // Loops only for a broken initial state: from x >= 2^16 a decision leaves x >= 16, which one
  // word lifts to at least 2^20.
  bool refill() {
    while (x_ < kStateLow) {
      if (end_ - next_ < 2) return false;
      x_ = (x_ << 16) | load_le16(next_);
      next_ += 2;
    }
    return true;
  }

  std::vector<uint16_t> probs_;
  uint32_t x_;
  const uint8_t* next_;
  const uint8_t* end_;
};

}  // namespace tidewell
