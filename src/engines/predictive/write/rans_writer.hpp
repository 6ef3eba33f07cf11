// The writing side of the interleaved rANS coder (bounds derived in format.hpp). Tokens are
// given last first.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/common/byte_io.hpp"
#include "src/engines/predictive/format.hpp"

namespace tidewell::predictive {

// A token's frequency and cumulative frequency, and the reciprocal that replaces the division
// by the frequency: with m = ceil(2^44 / f) = (2^44 + e) / f, 0 <= e < f <= 2^12, x m / 2^44
// exceeds x / f by x e / (f 2^44) < 1 / f for every x < 2^32, too little to reach the next
// integer, so floor(x m / 2^44) = floor(x / f).
struct EncodeSymbol {
  uint32_t freq;
  uint32_t cum;
  uint64_t reciprocal;

  EncodeSymbol() = default;
  EncodeSymbol(uint32_t f, uint32_t c) : freq(f), cum(c), reciprocal(((uint64_t{1} << 44) + f - 1) / f) {}
};

class RansWriter {
 public:
  // For at most `tokens` tokens (each emits at most one word).
  // Room for all the words a stream could take; only those written become resident.
  explicit RansWriter(uint64_t tokens) : words_(std::make_unique_for_overwrite<uint16_t[]>(tokens + 1)) {
    states_.fill(kStateLow);
  }

  // Codes a token on state x, without a branch on the data.
  void put(uint32_t& x, const EncodeSymbol& s) {
    // Below freq << (32 - kProbBits) the step keeps x under 2^32; one word moves any x of
    // [2^16, 2^32) there, since freq >= 1.
    const uint32_t emit = x >= (s.freq << (32 - kProbBits));
    words_[count_] = static_cast<uint16_t>(x);
    count_ += emit;
    x >>= 16 * emit;
    const auto q = static_cast<uint32_t>((static_cast<unsigned __int128>(x) * s.reciprocal) >> 44);
    x = (q << kProbBits) + (x - q * s.freq) + s.cum;
  }

  std::array<uint32_t, kStates>& states() { return states_; }

  // The states, then the words in the order the reader takes them.
  void finish(std::vector<uint8_t>& out) const {
    const size_t start = out.size();
    out.resize(start + kStateBytes + 2 * count_);
    uint8_t* p = out.data() + start;
    for (const uint32_t x : states_) {
      store_le32(p, x);
      p += 4;
    }
    for (size_t w = count_; w-- > 0;) {
      store_le16(p, words_[w]);
      p += 2;
    }
  }

 private:
  std::array<uint32_t, kStates> states_;
  std::unique_ptr<uint16_t[]> words_;
  size_t count_ = 0;
};

}  // namespace tidewell::predictive
