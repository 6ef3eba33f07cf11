// The encoding side of the binary adaptive rANS core: records decisions, then codes them all at
// once, last to first (see bin_rans.hpp for the traps).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/coders/bin_rans/bin_rans.hpp"
#include "src/common/byte_io.hpp"

namespace tidewell {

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

  // A run of recordings with the record position in a local that stays in a register, for the
  // models' hot loops. Take one with run(), hand it back with resume().
  class Run {
   public:
    // Records a decision with probability p; returns p adapted.
    uint32_t record(uint32_t p, uint32_t bit) {
      *next_++ = static_cast<uint16_t>(p | (bit << 12));
      return adapt(p, bit);
    }

    // The low Depth bits of `value`, the most significant first, down a binary tree whose node n
    // has its probability at tree[n].
    template <uint32_t Depth>
    void tree(uint16_t* tree, uint32_t value) {
      uint32_t node = 1;
      for (uint32_t k = Depth; k-- > 0;) {
        const uint32_t b = (value >> k) & 1;
        tree[node] = static_cast<uint16_t>(record(tree[node], b));
        node = 2 * node + b;
      }
    }

   private:
    friend class BinEnc;
    explicit Run(uint16_t* next) : next_(next) {}
    uint16_t* next_;
  };

  Run run() { return Run(records_.get() + count_); }
  void resume(const Run& run) { count_ = static_cast<size_t>(run.next_ - records_.get()); }
  // The probability table, for runs.
  uint16_t* table() { return probs_.data(); }

  // Codes the recorded decisions from the last to the first and returns the rANS block.
  std::vector<uint8_t> finish() && {
    const Coded coded = code_records(records_.get(), count_);
    std::vector<uint8_t> block(kStateBytes + kWordBytes * (count_ - coded.first_word));
    store_le32(block.data(), coded.state);
    uint8_t* out = block.data() + kStateBytes;
    for (size_t i = coded.first_word; i < count_; ++i, out += kWordBytes) store_le16(out, records_[i]);
    return block;
  }

  // The final state, and where the words start: they replace records[first_word, count).
  struct Coded {
    uint32_t state;
    size_t first_word;
  };

  // The coding pass alone: codes `count` records from the last to the first. Words are stored
  // downward from the top of the record array, over records already coded: at most one word per
  // decision, so `first_word` never drops below the record being coded.
  static Coded code_records(uint16_t* records, size_t count) {
    size_t first_word = count;
    uint32_t x = kStateLow;
    for (size_t i = count; i-- > 0;) {
      const uint32_t p = records[i] & (kProbOne - 1);
      const uint32_t bit = records[i] >> 12;
      const uint32_t f = select_bit(bit, kProbOne - p, p);
      const uint32_t s = p & (0u - bit);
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
    return {x, first_word};
  }

 private:
  std::vector<uint16_t> probs_;
  std::unique_ptr<uint16_t[]> records_;
  size_t count_ = 0;
};

}  // namespace tidewell
