// The reading side of the interleaved rANS coder (bounds derived in format.hpp).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <expected>
#include <span>

#include "src/byte_io.hpp"
#include "src/errors.hpp"
#include "src/predictive/format.hpp"
#include "src/predictive/model.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tidewell::predictive {

// The token whose range of the table holds `slot`: the last s with cum[s] <= slot.
inline uint32_t find_token(const Table& table, uint32_t slot) {
#if defined(__SSE2__)
  static_assert(kTokens == 32 && kProbScale <= 32768, "four vectors of eight int16 sums");
  // The sums rise, so the lanes above `slot` are those after the token: the lowest of them is
  // token + 1, and none (all at or below) means the last token.
  const __m128i s = _mm_set1_epi16(static_cast<int16_t>(slot));
  const auto* cum = reinterpret_cast<const __m128i*>(table.cum.data());
  const __m128i above01 = _mm_packs_epi16(_mm_cmpgt_epi16(_mm_load_si128(cum), s), _mm_cmpgt_epi16(_mm_load_si128(cum + 1), s));
  const __m128i above23 = _mm_packs_epi16(_mm_cmpgt_epi16(_mm_load_si128(cum + 2), s), _mm_cmpgt_epi16(_mm_load_si128(cum + 3), s));
  const uint64_t above = static_cast<uint32_t>(_mm_movemask_epi8(above01)) |
                         (static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(above23))) << 16) |
                         (uint64_t{1} << kTokens);
  return static_cast<uint32_t>(std::countr_zero(above)) - 1;
#else
  uint32_t token = 0;
  while (token + 1 < kTokens && table.cum[token + 1] <= slot) ++token;
  return token;
#endif
}

class RansReader {
 public:
  // Reads the states; the words follow them in `bytes`.
  static std::expected<RansReader, DecodeError> open(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4 * kStates) return std::unexpected(DecodeError::Truncated);
    RansReader reader(bytes);
    for (uint32_t i = 0; i < kStates; ++i) {
      reader.x_[i] = load_le32(bytes.data() + 4 * i);
      if (reader.x_[i] < kStateLow) return std::unexpected(DecodeError::Corrupt);
    }
    reader.pos_ = 4 * kStates;
    return reader;
  }

  // Decodes one token of `table` from state x, one of states() or a copy the caller holds.
  uint32_t get(const Table& table, uint32_t& x) {
    const uint32_t slot = x & (kProbScale - 1);
    const uint32_t token = find_token(table, slot);
    x = table.freq[token] * (x >> kProbBits) + slot - table.cum[token];
    if (x < kStateLow) {
      uint32_t word = 0;
      if (pos_ + 2 <= size_) {
        word = load_le16(data_ + pos_);
        pos_ += 2;
      } else {
        overrun_ = true;
      }
      x = (x << 16) | word;
    }
    return token;
  }

  // Decodes one token where at least one word is sure to remain (see words_left()), without a
  // branch: whether a word is taken depends on the data and would be mispredicted often.
  uint32_t get_unchecked(const Table& table, uint32_t& x) {
    const uint32_t slot = x & (kProbScale - 1);
    const uint32_t token = find_token(table, slot);
    x = table.freq[token] * (x >> kProbBits) + slot - table.cum[token];
    const uint32_t word = load_le16(data_ + pos_);
    const uint32_t take = x < kStateLow;
    x = (x << (16 * take)) | (word & (0u - take));
    pos_ += 2 * take;
    return token;
  }

  // Each token takes at most one word: this many tokens can be decoded unchecked.
  size_t words_left() const { return (size_ - pos_) / 2; }

  bool overrun() const { return overrun_; }

  std::array<uint32_t, kStates>& states() { return x_; }

  // A complete stream ends with every state back at its start and every word read.
  bool ended() const {
    for (const uint32_t x : x_) {
      if (x != kStateLow) return false;
    }
    return pos_ == size_ && !overrun_;
  }

 private:
  explicit RansReader(std::span<const uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool overrun_ = false;
  std::array<uint32_t, kStates> x_{};
};

}  // namespace tidewell::predictive
