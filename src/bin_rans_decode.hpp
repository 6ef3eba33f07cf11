// The decoding side of the binary adaptive rANS core: decisions from a borrowed rANS block of
// untrusted bytes (see bin_rans.hpp for the traps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "src/bin_rans.hpp"
#include "src/byte_io.hpp"
#include "src/errors.hpp"

namespace tidewell {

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
