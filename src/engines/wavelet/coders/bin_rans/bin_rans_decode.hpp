// The decoding side of the binary adaptive rANS core: decisions from a borrowed rANS block of
// untrusted bytes (see bin_rans.hpp for the traps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "src/engines/wavelet/coders/bin_rans/bin_rans.hpp"
#include "src/common/byte_io.hpp"
#include "src/engines/wavelet/buffer/errors.hpp"

namespace tidewell {

// The decision's select, as a conditional move on x86-64 (see select_bit in bin_rans.hpp for why).
// The bit t >= p, with `state` set to `if_at_least` when it is 1 and to `if_below` when it is 0.
inline uint32_t compare_and_select(uint32_t t, uint32_t p, uint32_t if_at_least, uint32_t if_below,
                                   uint32_t& state) {
#if defined(__x86_64__)
  uint32_t bit;
  asm("xorl %k[bit], %k[bit]\n\tcmpl %[p], %[t]\n\tcmovael %[hi], %[r]\n\tsetae %b[bit]"
      : [r] "+r"(if_below), [bit] "=&r"(bit)
      : [t] "r"(t), [p] "r"(p), [hi] "r"(if_at_least)
      : "cc");
  state = if_below;
  return bit;
#else
  state = t >= p ? if_at_least : if_below;
  return t >= p;
#endif
}

class BinDec {
 public:
  // `block` must hold at least kStateBytes bytes; `contexts` at least 1.
  BinDec(std::span<const uint8_t> block, size_t contexts)
      : probs_(contexts, kProbStart),
        x_(load_le32(block.data())),
        next_(block.data() + kStateBytes),
        end_(block.data() + block.size()) {}

  // The next decision, or Truncated when a renormalisation word is missing.
  std::expected<uint32_t, DecodeError> decode_bit(size_t context) {
    return decode_with(probs_[context], probs_[context]);
  }

  // The mirror of BinEnc::encode_tree: decodes `depth` bits and returns 2^depth + their value.
  std::expected<uint32_t, DecodeError> decode_tree(size_t base, uint32_t depth) {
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

  // A run of decisions that need no check for the end of the block: the coder's position copied
  // into locals that stay in registers, with nothing on the state's dependency chain but the
  // decision itself. Take one with run(), hand it back with resume().
  class Run {
   public:
    // The next decision with probability p; the caller adapts p.
    uint32_t decide(uint32_t p) {
      // With x = 4096a + t and m = p * a, bit 0 leads to p * a + t = m + t, and bit 1 to
      // (4096 - p) * a + t - p = x - m - p. Both are computed while the comparison settles, and
      // one is selected.
      const uint32_t t = x_ & (kProbOne - 1);
      const uint32_t m = p * (x_ >> 12);
      const uint32_t bit = compare_and_select(t, p, x_ - m - p, m + t, x_);
      // One word always suffices from x >= 2^16, and the budget promised that it is there.
      if (x_ < kStateLow) [[unlikely]] {
        x_ = (x_ << 16) | load_le16(next_);
        next_ += kWordBytes;
      }
      return bit;
    }

    // Depth decisions down a binary tree whose node n has its probability at tree[n], adapting
    // each; returns 2^Depth + their value. Both children's probabilities are loaded before a bit
    // is known, so that the next decision waits for a selection instead of a load.
    template <uint32_t Depth>
    uint32_t tree(uint16_t* tree) {
      uint32_t node = 1;
      if constexpr (Depth > 0) {
        uint32_t p = tree[1];
        for (uint32_t k = 1; k < Depth; ++k) {
          const uint32_t p0 = tree[2 * node];
          const uint32_t p1 = tree[2 * node + 1];
          const uint32_t bit = decide(p);
          tree[node] = adapt(p, bit);
          node = 2 * node + bit;
          p = select_bit(bit, p1, p0);
        }
        const uint32_t bit = decide(p);
        tree[node] = adapt(p, bit);
        node = 2 * node + bit;
      }
      return node;
    }

   private:
    friend class BinDec;
    Run(uint32_t x, const uint8_t* next) : x_(x), next_(next) {}
    uint32_t x_;
    const uint8_t* next_;
  };

  // How many decisions can surely run unchecked: from a state of at least 2^16 a decision reads
  // at most one word, so as many as there are words left. A broken initial state below 2^16 gets
  // none, and goes through the checked decisions until it is lifted.
  size_t unchecked_budget() const {
    return x_ < kStateLow ? 0 : static_cast<size_t>(end_ - next_) / kWordBytes;
  }
  Run run() const { return Run(x_, next_); }
  void resume(const Run& run) {
    x_ = run.x_;
    next_ = run.next_;
  }
  // The probability table, for runs.
  uint16_t* table() { return probs_.data(); }

 private:
  // One decision with probability p, which `prob` holds; `prob` adapts.
  std::expected<uint32_t, DecodeError> decode_with(uint16_t& prob, uint32_t p) {
    const uint32_t t = x_ & (kProbOne - 1);
    const uint32_t bit = t >= p;
    const uint32_t f = bit ? kProbOne - p : p;
    const uint32_t s = bit ? p : 0;
    // 0 <= t - s < f by the choice of bit, so x' < f * ((x >> 12) + 1) <= 4095 * 2^20.
    x_ = f * (x_ >> 12) + t - s;
    if (x_ < kStateLow) [[unlikely]] {
      if (!refill()) return std::unexpected(DecodeError::Truncated);
    }
    prob = adapt(p, bit);
    return bit;
  }

  // Loops only for a broken initial state: from x >= 2^16 a decision leaves x >= 16, which one
  // word lifts to at least 2^20.
  bool refill() {
    while (x_ < kStateLow) {
      if (end_ - next_ < static_cast<ptrdiff_t>(kWordBytes)) return false;
      x_ = (x_ << 16) | load_le16(next_);
      next_ += kWordBytes;
    }
    return true;
  }

  std::vector<uint16_t> probs_;
  uint32_t x_;
  const uint8_t* next_;
  const uint8_t* end_;
};

}  // namespace tidewell
