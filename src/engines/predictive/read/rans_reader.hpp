// The reading side of the interleaved rANS coder (bounds derived in format.hpp).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <expected>
#include <span>

#include "src/common/byte_io.hpp"
#include "src/common/decode_error.hpp"
#include "src/engines/predictive/format.hpp"
#include "src/engines/predictive/model.hpp"

namespace tidewell::predictive {

// A context's table for decoding: the token of every slot 0 .. kProbScale - 1, beside the
// frequencies it was filled from.
struct alignas(64) SlotTable {
  Table frequencies;
  std::array<uint8_t, kProbScale> tokens;

  void fill(const Table& table) {
    frequencies = table;
    for (uint32_t t = 0; t < kTokens; ++t) {
      std::fill_n(tokens.begin() + table.cum[t], table.freq[t], static_cast<uint8_t>(t));
    }
  }
};

class RansReader {
 public:
  // Reads the states; the words follow them in `bytes`.
  static std::expected<RansReader, DecodeError> open(std::span<const uint8_t> bytes) {
    if (bytes.size() < kStateBytes) return std::unexpected(DecodeError::Truncated);
    RansReader reader(bytes);
    for (uint32_t i = 0; i < kStates; ++i) {
      reader.x_[i] = load_le32(bytes.data() + 4 * i);
      if (reader.x_[i] < kStateLow) return std::unexpected(DecodeError::Corrupt);
    }
    reader.pos_ = kStateBytes;
    return reader;
  }

  // Decodes one token of `table` from state x, one of states() or a copy the caller holds.
  uint32_t get(const SlotTable& table, uint32_t& x) {
    const uint32_t slot = x & (kProbScale - 1);
    const uint32_t token = table.tokens[slot];
    x = table.frequencies.freq[token] * (x >> kProbBits) + slot - table.frequencies.cum[token];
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
  // The read position is the caller's copy of position().
  static uint32_t get_unchecked(const SlotTable& table, uint32_t& x, const uint8_t* data, size_t& pos) {
    const uint32_t slot = x & (kProbScale - 1);
    const uint32_t token = table.tokens[slot];
    x = table.frequencies.freq[token] * (x >> kProbBits) + slot - table.frequencies.cum[token];
    const uint32_t word = load_le16(data + pos);
    const uint32_t take = x < kStateLow;
    x = (x << (16 * take)) | (word & (0u - take));
    pos += 2 * take;
    return token;
  }

  const uint8_t* data() const { return data_; }
  size_t& position() { return pos_; }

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

  // No padding at the end: libc++ 16's std::expected keeps its flag in a value's tail padding,
  // where the value's own copy overwrites it.
  bool overrun_ = false;
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  std::array<uint32_t, kStates> x_{};
};

static_assert(sizeof(RansReader) == alignof(size_t) + 3 * sizeof(size_t) + 4 * kStates, "no tail padding");

}  // namespace tidewell::predictive
