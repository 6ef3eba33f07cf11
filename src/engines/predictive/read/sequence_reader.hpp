// Decodes the integer sequence of a stream (layout in format.hpp and sequence_writer.hpp), one
// prediction block at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "src/common/decode_error.hpp"
#include "src/engines/predictive/model.hpp"
#include "src/engines/predictive/read/bit_reader.hpp"
#include "src/engines/predictive/read/rans_reader.hpp"

namespace tidewell::predictive {

class SequenceReader {
 public:
  // Opens the sequence of n >= 1 values that `bytes` holds (to their end). A claim of more
  // values than the rANS section can code (max_values) is refused before anything is sized by it.
  static std::expected<SequenceReader, DecodeError> open(std::span<const uint8_t> bytes, size_t n);

  // What open() checks, allocating nothing.
  static std::expected<void, DecodeError> check(std::span<const uint8_t> bytes, size_t n);

  // The next block of values; empty after the last.
  std::expected<std::span<const int64_t>, DecodeError> next_block();

  // After the last block: Corrupt unless both streams ended exactly.
  std::expected<void, DecodeError> finish() const;

 private:
  // The fields before the raw bits, and the two sections that follow them.
  struct Fields {
    uint32_t width;
    std::array<uint8_t, kMaxLanes> initial_scales{};
    uint32_t block_log2;
    std::span<const uint8_t> raw;
    std::span<const uint8_t> rans;
  };
  static std::expected<Fields, DecodeError> parse(std::span<const uint8_t> bytes, size_t n);

  SequenceReader(size_t n, uint32_t width, const std::array<uint8_t, kMaxLanes>& initial_scales, uint32_t block_log2,
                 BitReader raw, RansReader rans);

  // Decoding runs in passes: every token and the shift k of each (the models' serial chains,
  // the lanes' side by side), then block by block the residuals from those and the raw bits,
  // and the values from the residuals.
  void decode_tokens();
  void read_residuals(const uint8_t* tokens, const uint8_t* shifts, int64_t* r, size_t count);

  size_t n_;
  Lanes lanes_;
  size_t done_ = 0;
  uint32_t width_;
  std::array<uint8_t, kMaxLanes> initial_scales_;
  uint32_t block_log2_;
  BitReader raw_;
  RansReader rans_;
  Contexts contexts_ = Contexts::initial();
  std::unique_ptr<uint8_t[]> tokens_;  // of every value
  std::unique_ptr<uint8_t[]> shifts_;
  std::vector<SlotTable> slots_;
  std::array<bool, kContexts> filled_{};
  std::vector<int64_t> work_;  // kMaxOrder values of history, then the block
  std::vector<int64_t> residuals_;
  std::vector<double> scratch_;
};

}  // namespace tidewell::predictive
