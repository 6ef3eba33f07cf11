// The encoding side of the binary adaptive rANS core (see bin_rans.hpp for the traps).
//
// rANS codes the decisions from the last to the first, so the coder needs the model's
// probabilities in reverse. Recording each (probability, bit) pair while the model runs forward
// would cost 16 bits a decision: about 18 bytes a sample of real audio. Instead the model runs
// forward once keeping one hint bit a decision (Hints), then runs backwards from its final table,
// undoing each adaptation (unadapt) just before the coder codes the decision.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "src/bin_rans.hpp"
#include "src/byte_io.hpp"
#include "wavelet/wavelet.hpp"

namespace tidewell {

// Exact x / f for x < 2^32 and 2 <= f < 4096 by one multiplication: the encoder's division sits
// on the state's dependency chain.
// For f >= 2, m_f = ceil(2^64 / f) = 2^64 / f + e with 0 <= e < 1 (it fits 64 bits), and
//   (x * m_f) >> 64 = floor(x * m_f / 2^64) = floor(x / f + x * e / 2^64).
// Write x = q * f + r with 0 <= r <= f - 1, so x / f = q + r / f <= q + 1 - 1/f. The error term
// satisfies 0 <= x * e / 2^64 < 2^32 / 2^64 = 2^-32 < 1/f, so the sum stays in [q, q + 1) and the
// floor is exactly q. m_1 = 2^64 does not fit, but f = 1 needs p = 1 or 4095, which the
// adaptation never reaches from 2048: the coder's frequencies are within kProbLowest..kProbHighest.
inline constexpr std::array<uint64_t, kProbOne> kReciprocals = [] {
  std::array<uint64_t, kProbOne> table{};
  for (uint64_t f = 2; f < kProbOne; ++f) table[f] = UINT64_MAX / f + 1;
  return table;
}();

inline uint32_t divide_by_freq(uint32_t x, uint32_t f) {
  __extension__ using u128 = unsigned __int128;
  return static_cast<uint32_t>((static_cast<u128>(x) * kReciprocals[f]) >> 64);
}

// The probability p that adapt(p, bit) turned into `after`, given p's low bit.
// Counted from the bit's own end of the range (y = p for bit 1, 4096 - p for bit 0), adapt maps
// y = 16a + r (r < 16) to 15a + r. So an adapted y' comes from y' + floor(y' / 15), except that
// when 15 divides y' it may also come from one less (a one lower, r = 15): the two starts differ
// in their low bit, which `low` tells apart. Written with masks rather than conditions, so that
// it stays free of branches.
inline constexpr uint32_t unadapt(uint32_t after, uint32_t bit, uint32_t low) {
  const uint32_t one = 0u - bit;
  const uint32_t y = (after & one) | ((kProbOne - after) & ~one);
  const uint32_t q = y / 15;
  const uint32_t tie = y == 15 * q;
  const uint32_t from = y + q - (tie & low);
  return (from & one) | ((kProbOne - from) & ~one);
}

static_assert([] {
  for (uint32_t p = 1; p < kProbOne; ++p) {
    for (uint32_t bit = 0; bit < 2; ++bit) {
      if (unadapt(adapt(p, bit), bit, p & 1) != p) return false;
    }
  }
  return true;
}());

// adapt(p, bit) at index 2p + bit, looked up by the forward pass.
inline constexpr auto kAdapted = [] {
  std::array<uint16_t, 2 * kProbOne> table{};
  for (uint32_t p = 0; p < kProbOne; ++p) {
    for (uint32_t bit = 0; bit < 2; ++bit) table[2 * p + bit] = adapt(p, bit);
  }
  return table;
}();

// A decision as the coder takes it, in 32 bits: p, the probability of bit 0 the decision was coded
// with, in bits 0..11, the bit in bit 19, and the frequency of the bit in bits 20..31, where it
// stands as the renormalisation bound f * 2^20.
inline constexpr uint32_t decision(uint32_t p, uint32_t bit) {
  const uint32_t f = bit ? kProbOne - p : p;
  return p | bit << 19 | f << 20;
}

// Bits 12..15 are clear, so that the low half is p as it is.
inline constexpr uint16_t probability_of(uint32_t decision) { return static_cast<uint16_t>(decision); }

// The decision whose adaptation turned p into `after`, at index 4 * after + 2 * bit + low bit of
// p, for every after < 4096: looked up rather than computed on the way back.
inline constexpr auto kDecisionsBefore = [] {
  std::array<uint32_t, 4 * kProbOne> table{};
  for (uint32_t after = 0; after < kProbOne; ++after) {
    for (uint32_t bit = 0; bit < 2; ++bit) {
      for (uint32_t low = 0; low < 2; ++low) table[4 * after + 2 * bit + low] = decision(unadapt(after, bit, low), bit);
    }
  }
  return table;
}();

inline uint32_t decision_before(uint32_t after, uint32_t bit, uint32_t low) {
  return kDecisionsBefore[4 * after + 2 * bit + low];
}

// A stack of hint bits, one a decision: the low bit of the probability it was coded with, which is
// what unadapt needs besides the adapted probability and the bit. Pushed in groups while the model
// runs forward and popped, the last group first, while it runs backwards. A group holds the hints
// of one coded value, its last decision's in bit 0, at most kMaxGroup of them. Both ends work
// without a branch: a push stores the whole pending word each time and moves on by its complete
// bytes, a pop loads the eight bytes its group ends in.
class Hints {
 public:
  static constexpr uint32_t kMaxGroup = 32;

  // Room for `bits` hints, taken here once, and the word the last push stores beyond them.
  explicit Hints(size_t bits) : bytes_(bits / 8 + 2 * sizeof(uint64_t)) {}

  // The top of the stack in locals that stay in registers, for the models' hot loops.
  class Cursor {
   public:
    // The low n bits of `group`, 1 <= n <= kMaxGroup; `group` has no bit above them.
    void push(uint32_t group, uint32_t n) {
      pending_ |= uint64_t{group} << fill_;
      fill_ += n;  // below 8 + kMaxGroup
      store_le64(next_, pending_);
      next_ += fill_ / 8;
      pending_ >>= fill_ & ~7u;
      fill_ &= 7;
    }

    // The last n bits pushed and not yet popped, as push had them, 1 <= n <= kMaxGroup.
    uint32_t pop(uint32_t n) {
      // The group starts n bits before the top, which is bit fill_ of the byte at next_.
      const size_t from = 8 * static_cast<size_t>(next_ - bottom_) + fill_ - n;
      next_ = bottom_ + from / 8;
      fill_ = from % 8;
      const uint64_t word = load_le64(next_) >> fill_;  // fill_ + n <= 7 + kMaxGroup bits
      return static_cast<uint32_t>(word & ((uint64_t{1} << n) - 1));
    }

   private:
    friend class Hints;
    explicit Cursor(uint8_t* bottom) : bottom_(bottom), next_(bottom) {}
    uint8_t* bottom_;
    uint8_t* next_;         // the byte that holds the top bits
    uint64_t pending_ = 0;  // the low `fill_` bits: pushed, not yet in a complete byte
    uint32_t fill_ = 0;
  };

  // An empty stack: whatever one cursor pushes, it pops again before the next one is taken.
  Cursor cursor() { return Cursor(bytes_.data()); }

 private:
  std::vector<uint8_t, wavelet::Unset<uint8_t>> bytes_;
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
      const uint32_t other = kProbOne - f;
      // Bit 1 starts at p = 4096 - f, the other bit's frequency; bit 0 at 0.
      const uint32_t s = other & (0u - ((decision >> 19) & 1));
      // Keep x < f * 2^20 so that the coded state stays below 2^32. As x < 2^32 and
      // f * 2^20 >= 2^20, one shift always suffices (x >> 16 < 2^16), and it leaves
      // x >= f * 2^4, so the coded state stays >= 2^16.
      if (x_ >= (decision & 0xFFF00000u)) {
        *next_++ = static_cast<uint16_t>(x_);
        x_ >>= 16;
      }
      // x' = (x / f) * 4096 + x % f + s = x + s + q * (4096 - f), all below 2^32.
      x_ += s + divide_by_freq(x_, f) * other;
    }

   private:
    friend class RansWriter;
    Run(uint32_t x, uint16_t* next) : x_(x), next_(next) {}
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

}  // namespace tidewell
