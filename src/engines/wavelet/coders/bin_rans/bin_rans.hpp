// Binary adaptive rANS: the coding core under both entropy coders. bin_rans_encode.hpp and
// bin_rans_decode.hpp hold the two sides; this header holds what they share, the adaptation.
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

#include <cstdint>

#include "src/engines/wavelet/buffer/buffer_format.hpp"

namespace tidewell {

// The adaptation rule, identical on both sides: after bit 0, p + ((4096 - p) >> 4); after bit 1,
// p - (p >> 4); then a clamp to 1..4095. The clamp never changes a value in 1..4095 (checked
// below), and every probability starts at 2048, so it is left out of the hot loops. From 2048,
// p in fact stays within kProbLowest..kProbHighest (checked below too), whatever the decoded bits
// are; max_decisions relies on that range.
//
// Written without a condition (see select_bit below), as one move towards a target. For bit 0
// the target is 4096 and (4096 - p) >> 4 is the step; for bit 1 it is 15, and (15 - p) >> 4 with
// an arithmetic shift is floor((15 - p) / 16) = -floor(p / 16), exactly the rule's step (checked
// below).
inline constexpr uint16_t adapt(uint32_t p, uint32_t bit) {
  constexpr int32_t kTargetOne = (1 << kAdaptShift) - 1;
  constexpr int32_t kTargetZero = kProbOne;
  const int32_t target = kTargetZero - static_cast<int32_t>(bit) * (kTargetZero - kTargetOne);
  const int32_t q = static_cast<int32_t>(p);
  return static_cast<uint16_t>(q + ((target - q) >> kAdaptShift));
}

static_assert([] {
  for (uint32_t p = 1; p < kProbOne; ++p) {
    if (adapt(p, 0) != p + ((kProbOne - p) >> kAdaptShift) || adapt(p, 1) != p - (p >> kAdaptShift)) return false;
  }
  return true;
}());

static_assert([] {
  for (uint32_t p = 1; p < kProbOne; ++p) {
    for (uint32_t bit = 0; bit < 2; ++bit) {
      if (adapt(p, bit) < 1 || adapt(p, bit) > kProbOne - 1) return false;
    }
  }
  return true;
}());

static_assert([] {
  if (kProbStart < kProbLowest || kProbStart > kProbHighest) return false;
  for (uint32_t p = kProbLowest; p <= kProbHighest; ++p) {
    for (uint32_t bit = 0; bit < 2; ++bit) {
      if (adapt(p, bit) < kProbLowest || adapt(p, bit) > kProbHighest) return false;
    }
  }
  return true;
}());

// Selects on coded bits, as conditional moves on x86-64. The bits are as good as random, and the
// compilers at hand, seeing a bit used again, tend to turn a select on it into a branch that
// mispredicts on every other decision. `if_one` when bit is 1, `if_zero` when it is 0.
inline uint32_t select_bit(uint32_t bit, uint32_t if_one, uint32_t if_zero) {
#if defined(__x86_64__)
  asm("testl %[bit], %[bit]\n\tcmovnel %[one], %[r]" : [r] "+r"(if_zero) : [bit] "r"(bit), [one] "r"(if_one) : "cc");
  return if_zero;
#else
  return bit ? if_one : if_zero;
#endif
}

}  // namespace tidewell
