// The writing side of the interleaved rANS coder (bounds derived in format.hpp). Tokens are
// given last first; token i goes to state i mod kStates.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "src/byte_io.hpp"
#include "src/predictive/format.hpp"

namespace tidewell::predictive {

class RansWriter {
 public:
  RansWriter() { states_.fill(kStateLow); }

  // Codes a token of frequency `freq` and cumulative frequency `cum` on state `state`.
  void put(uint32_t state, uint32_t freq, uint32_t cum) {
    uint32_t& x = states_[state];
    // Below freq << (32 - kProbBits) the step keeps x under 2^32; one word moves any x of
    // [2^16, 2^32) there, since freq >= 1.
    if (x >= (freq << (32 - kProbBits))) {
      words_.push_back(static_cast<uint16_t>(x));
      x >>= 16;
    }
    x = ((x / freq) << kProbBits) + (x % freq) + cum;
  }

  // The states, then the words in the order the reader takes them.
  void finish(std::vector<uint8_t>& out) const {
    const size_t start = out.size();
    out.resize(start + 4 * kStates + 2 * words_.size());
    uint8_t* p = out.data() + start;
    for (const uint32_t x : states_) {
      store_le32(p, x);
      p += 4;
    }
    for (auto w = words_.rbegin(); w != words_.rend(); ++w) {
      store_le16(p, *w);
      p += 2;
    }
  }

  size_t size() const { return 4 * kStates + 2 * words_.size(); }

 private:
  std::array<uint32_t, kStates> states_;
  std::vector<uint16_t> words_;
};

}  // namespace tidewell::predictive
