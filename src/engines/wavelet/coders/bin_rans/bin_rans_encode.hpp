// The encoding side of the binary adaptive rANS core (see bin_rans.hpp for the traps).
//
// rANS codes the decisions from the last to the first, so the coder needs the model's
// probabilities in reverse. Recording each (probability, bit) pair while the model runs forward
// costs 16 bits a decision: about 18 bytes a sample of real audio. Instead the model runs forward
// keeping one hint bit a decision (Hints), then backwards from its final table, undoing each
// adaptation (unadapt) just before the coder codes the decision. Only the context model's short
// bands are recorded whole (Records) and coded from their records: there unwinding costs more
// than it saves, since its branches, which follow the values, hold up the coder, while the records
// stay in cache.
//
// The models write to either through the same two calls: decide(p, bit) for each decision, with
// the probability it is coded with, and end_value(n) after the n decisions of each coded value.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "src/engines/wavelet/coders/bin_rans/bin_rans.hpp"
#include "src/common/byte_io.hpp"
#include "src/engines/wavelet/transform/wavelet.hpp"

namespace tidewell {

// The probability p that adapt(p, bit) turned into `after`, given p's low bit.
// Counted from the bit's own end of the range (y = p for bit 1, 4096 - p for bit 0), adapt maps
// y = 16a + r (r < 16) to 15a + r. So an adapted y' comes from y' + floor(y' / 15), except that
// when 15 divides y' it may also come from one less (a one lower, r = 15): the two starts differ
// in their low bit, which `low` tells apart.
inline constexpr uint32_t unadapt(uint32_t after, uint32_t bit, uint32_t low) {
  const uint32_t y = bit ? after : kProbOne - after;
  const uint32_t q = y / 15;
  const uint32_t from = y + q - (y == 15 * q ? low : 0);
  return bit ? from : kProbOne - from;
}

static_assert([] {
  for (uint32_t p = 1; p < kProbOne; ++p) {
    for (uint32_t bit = 0; bit < 2; ++bit) {
      if (unadapt(adapt(p, bit), bit, p & 1) != p) return false;
    }
  }
  return true;
}());

// A decision as the coder takes it, in 32 bits, so that one table lookup gives all it needs: p, the
// probability of bit 0 the decision was coded with, in bits 0..11, the bit in bit 19, and the
// frequency of the bit in bits 20..31.
inline constexpr uint32_t kDecisionBit = 1u << 19;

inline constexpr uint32_t decision(uint32_t p, uint32_t bit) {
  const uint32_t f = bit ? kProbOne - p : p;
  return p | (bit ? kDecisionBit : 0) | f << 20;
}

// Bits 12..15 are clear, so that the low half is p as it is.
inline constexpr uint16_t probability_of(uint32_t decision) { return static_cast<uint16_t>(decision); }

// The encoder's tables, in one object so that its hot loops reach them all from one register.
struct EncoderTables {
  // m_f = ceil(2^64 / f) for 2 <= f < 4096, for an exact x / f (x < 2^32) by one multiplication:
  // the division sits on the coder state's dependency chain.
  // m_f = 2^64 / f + e with 0 <= e < 1 (it fits 64 bits), and
  //   (x * m_f) >> 64 = floor(x * m_f / 2^64) = floor(x / f + x * e / 2^64).
  // Write x = q * f + r with 0 <= r <= f - 1, so x / f = q + r / f <= q + 1 - 1/f. The error term
  // satisfies 0 <= x * e / 2^64 < 2^32 / 2^64 = 2^-32 < 1/f, so the sum stays in [q, q + 1) and
  // the floor is exactly q. m_1 = 2^64 does not fit, but f = 1 needs p = 1 or 4095, which the
  // adaptation never reaches from 2048: frequencies stay within kProbLowest..kProbHighest.
  std::array<uint64_t, kProbOne> reciprocals{};
  // The decision whose adaptation turned p into `after`, at 4 * after + 2 * bit + the low bit of
  // p, for every after < 4096: looked up rather than computed on the way back.
  std::array<uint32_t, 4 * kProbOne> decisions_before{};
  // adapt(p, bit) at 2p + bit, for the forward pass.
  std::array<uint16_t, 2 * kProbOne> adapted{};

  constexpr EncoderTables() {
    for (uint64_t f = 2; f < kProbOne; ++f) reciprocals[f] = UINT64_MAX / f + 1;
    for (uint32_t p = 0; p < kProbOne; ++p) {
      for (uint32_t bit = 0; bit < 2; ++bit) {
        adapted[2 * p + bit] = adapt(p, bit);
        for (uint32_t low = 0; low < 2; ++low) decisions_before[4 * p + 2 * bit + low] = decision(unadapt(p, bit, low), bit);
      }
    }
  }
};

inline constexpr EncoderTables kTables;

inline uint32_t divide_by_freq(uint32_t x, uint32_t f) {
  __extension__ using u128 = unsigned __int128;
  return static_cast<uint32_t>((static_cast<u128>(x) * kTables.reciprocals[f]) >> 64);
}

inline uint32_t decision_before(uint32_t after, uint32_t bit, uint32_t low) {
  return kTables.decisions_before[4 * after + 2 * bit + low];
}

// A stack of hint bits, one a decision: the low bit of the probability it was coded with, which is
// what unadapt needs besides the adapted probability and the bit. Pushed in groups while the model
// runs forward and popped, the last group first, while it runs backwards. A group holds the hints
// of one coded value, its last decision's in bit 0, at most kMaxGroup of them. The latest bits
// stay in a register and go to memory, and come back, 32 at a time: most values are a zero, one
// hint, which then costs a shift and a count.
class Hints {
 public:
  static constexpr uint32_t kMaxGroup = 32;

  // Room for `bits` hints, taken here once.
  explicit Hints(size_t bits) : words_(bits / 32 + 1) {}

  // The top of the stack in locals that stay in registers, for the models' hot loops.
  class Cursor {
   public:
    void decide(uint32_t p, uint32_t) { value_ = 2 * value_ + (p & 1); }
    void end_value(uint32_t n) {
      push(value_, n);
      value_ = 0;
    }

    // The low n bits of `group`, 1 <= n <= kMaxGroup; `group` has no bit above them.
    void push(uint32_t group, uint32_t n) {
      top_ = (top_ << n) | group;  // below 64 bits: fill_ < 32 before
      fill_ += n;
      if (fill_ >= 32) {
        fill_ -= 32;
        *next_++ = static_cast<uint32_t>(top_ >> fill_);
      }
    }

    // The last n bits pushed and not yet popped, as push had them, 1 <= n <= kMaxGroup.
    uint32_t pop(uint32_t n) {
      if (fill_ < n) {
        // The word stored last holds the 32 bits before those in the register.
        top_ = (top_ & ((uint64_t{1} << fill_) - 1)) | uint64_t{*--next_} << fill_;
        fill_ += 32;
      }
      const uint32_t group = static_cast<uint32_t>(top_) & static_cast<uint32_t>((uint64_t{1} << n) - 1);
      top_ >>= n;
      fill_ -= n;
      return group;
    }

   private:
    friend class Hints;
    explicit Cursor(uint32_t* bottom) : next_(bottom) {}
    uint32_t* next_;      // past the last word stored
    uint64_t top_ = 0;    // the latest `fill_` bits, not yet stored, in its low bits
    uint32_t fill_ = 0;   // below 32 between calls
    uint32_t value_ = 0;  // the hints of the value being decided
  };

  // An empty stack: whatever one cursor pushes, it pops again before the next one is taken.
  Cursor cursor() { return Cursor(words_.data()); }

 private:
  std::vector<uint32_t, wavelet::Unset<uint32_t>> words_;
};

// Codes decisions from the last to the first: the decoder reads them in the opposite order. Words
// are kept as they are emitted, in chunks, and turned round into the decoder's order by finish().
class RansWriter {
 public:
  // A run of codings with the state and the word position in locals that stay in registers.
  class Run {
   public:
    // Codes one decision (see decision()).
    void code(uint32_t decision) {
      const uint32_t f = decision >> 20;
      // Bit 1 starts at p = 4096 - f, bit 0 at 0.
      code(f, (kProbOne - f) & (0u - ((decision & kDecisionBit) >> 19)));
    }

    // Codes bit 0 with probability p: its frequency is p and it starts at 0.
    void code_zero(uint32_t p) { code(p, 0); }

    // Codes one record of Records, p | bit << 12: bit 0 has frequency p and starts at 0, bit 1
    // has frequency 4096 - p and starts at p.
    void code_record(uint32_t record) {
      const uint32_t p = record & (kProbOne - 1);
      const uint32_t bit = record >> 12;
      code(select_bit(bit, kProbOne - p, p), p & (0u - bit));
    }

   private:
    friend class RansWriter;
    Run(uint32_t x, uint16_t* next) : x_(x), next_(next) {}

    // A decision whose bit has frequency f and starts at s.
    void code(uint32_t f, uint32_t s) {
      // Keep x < f * 2^20 so that the coded state stays below 2^32. As x < 2^32 and
      // f * 2^20 >= 2^20, one shift always suffices (x >> 16 < 2^16), and it leaves
      // x >= f * 2^4, so the coded state stays >= 2^16.
      if (x_ >= (f << 20)) {
        *next_++ = static_cast<uint16_t>(x_);
        x_ >>= 16;
      }
      // x' = (x / f) * 4096 + x % f + s = x + s + q * (4096 - f), all below 2^32.
      x_ += s + divide_by_freq(x_, f) * (kProbOne - f);
    }

    uint32_t x_;
    uint16_t* next_;
  };

  // The most decisions a run should code. A run takes room for the worst case, a word for each
  // decision, where about one in thirty emits one; so a run must be small beside a chunk, or most
  // of each chunk would go unused (and a huge page is taken whole at its first word).
  static constexpr size_t kRunDecisions = size_t{1} << 15;

  // A run of at most `decisions` codings, with room for their words. Chunks grow from small to
  // kLargestChunk words, so that a short signal takes little memory.
  Run run(size_t decisions) {
    if (chunks_.empty() || static_cast<size_t>(chunks_.back().end - next_) < decisions) {
      size_t size = kFirstChunk;
      if (!chunks_.empty()) {
        chunks_.back().used = static_cast<size_t>(next_ - chunks_.back().words.data());
        size = std::min(2 * chunks_.back().words.size(), kLargestChunk);
      }
      Chunk& chunk = chunks_.emplace_back(std::max(decisions, size));
      next_ = chunk.words.data();
      chunk.end = next_ + chunk.words.size();
    }
    return Run(x_, next_);
  }
  void resume(const Run& run) {
    x_ = run.x_;
    next_ = run.next_;
  }

  // `prefix`, then the rANS block: the final state and the words in the decoder's order.
  std::vector<uint8_t> finish(std::span<const uint8_t> prefix) && {
    if (!chunks_.empty()) chunks_.back().used = static_cast<size_t>(next_ - chunks_.back().words.data());
    size_t words = 0;
    for (const Chunk& chunk : chunks_) words += chunk.used;
    std::vector<uint8_t> block(prefix.size() + kStateBytes + kWordBytes * words);
    std::copy(prefix.begin(), prefix.end(), block.begin());
    uint8_t* out = block.data() + prefix.size();
    store_le32(out, x_);
    out += kStateBytes;
    for (auto chunk = chunks_.rbegin(); chunk != chunks_.rend(); ++chunk) {
      for (size_t i = chunk->used; i-- > 0; out += kWordBytes) store_le16(out, chunk->words[i]);
      chunk->words = Words();  // each chunk goes as soon as it is copied
    }
    return block;
  }

 private:
  static constexpr size_t kFirstChunk = size_t{1} << 12;
  static constexpr size_t kLargestChunk = size_t{1} << 20;  // 2 MiB, one huge page

  using Words = std::vector<uint16_t, wavelet::Unset<uint16_t>>;

  struct Chunk {
    explicit Chunk(size_t size) : words(size) {}
    Words words;
    uint16_t* end = nullptr;
    size_t used = 0;
  };

  std::vector<Chunk> chunks_;
  uint32_t x_ = kStateLow;
  uint16_t* next_ = nullptr;
};

// Every decision of a short band, as p | bit << 12, coded from the last without unwinding.
class Records {
 public:
  // Room for `decisions` decisions, taken here once.
  explicit Records(size_t decisions) : records_(decisions) {}

  class Cursor {
   public:
    void decide(uint32_t p, uint32_t bit) { *next_++ = static_cast<uint16_t>(p | bit << 12); }
    void end_value(uint32_t) {}

   private:
    friend class Records;
    explicit Cursor(uint16_t* next) : next_(next) {}
    uint16_t* next_;
  };

  // Empty records: whatever one cursor records, code() takes before the next one is taken.
  Cursor cursor() { return Cursor(records_.data()); }

  // Codes what `cursor` recorded, from the last decision to the first.
  void code(RansWriter& writer, const Cursor& cursor) const {
    const uint16_t* const first = records_.data();
    for (const uint16_t* r = cursor.next_; r != first;) {
      const auto count = std::min(static_cast<size_t>(r - first), RansWriter::kRunDecisions);
      RansWriter::Run run = writer.run(count);
      for (const uint16_t* const stop = r - count; r != stop;) {
        run.code_record(*--r);
      }
      writer.resume(run);
    }
  }

 private:
  std::vector<uint16_t, wavelet::Unset<uint16_t>> records_;
};

// The forward pass down a binary tree whose node n has its probability at tree[n]: the low Depth
// bits of `value`, the most significant first, each decided and adapting its node.
template <uint32_t Depth, class Trace>
void adapt_tree(uint16_t* tree, uint32_t value, Trace& trace) {
  uint32_t node = 1;
  for (uint32_t k = Depth; k-- > 0;) {
    const uint32_t b = (value >> k) & 1;
    const uint32_t p = tree[node];
    trace.decide(p, b);
    tree[node] = kTables.adapted[2 * p + b];
    node = 2 * node + b;
  }
}

// The same walk backwards, from the last decision to the first: each adaptation undone with its
// hint, the lowest of `hints` first, and each decision coded. Returns the hints left. The walk
// ends at node 2^Depth + value; each step back up halves it, and the bit it drops is the decision
// taken at the node above.
template <uint32_t Depth>
uint32_t unwind_tree(RansWriter::Run& run, uint16_t* tree, uint32_t value, uint32_t hints) {
  uint32_t node = (1u << Depth) | value;
#pragma GCC unroll 16
  for (uint32_t k = 0; k < Depth; ++k) {
    const uint32_t b = node & 1;
    node >>= 1;
    const uint32_t d = decision_before(tree[node], b, hints & 1);
    hints >>= 1;
    tree[node] = probability_of(d);
    run.code(d);
  }
  return hints;
}

}  // namespace tidewell
