/*
 * Decodes a sequence of n integers block by block from two streams: a raw bit stream with each
 * block's predictor and the residuals' extra bits, and an interleaved rANS stream with their
 * tokens. open checks the header and splits the bytes. Each next_block reads a predictor, decodes
 * the residuals and runs the recurrence, carrying history into the next block. finish is called
 * after the last block.
 */
#include "src/predictive/read/sequence_reader.hpp"

#include <algorithm>

#include "src/out_of_memory.hpp"
#include "src/predictive/predictor.hpp"
#include "src/predictive/read/recurrence.hpp"
#include "src/predictive/varint.hpp"

namespace tidewell::predictive {

std::expected<SequenceReader, DecodeError> SequenceReader::open(std::span<const uint8_t> bytes, size_t n) {
  if (bytes.size() < 3) return std::unexpected(DecodeError::Truncated);
  const uint32_t width = bytes[0];
  const uint32_t initial_scale = bytes[1];
  const uint32_t block_log2 = bytes[2];
  if (width > kMaxWidth || initial_scale > kMaxInitialScale || block_log2 < kMinBlockLog2 || block_log2 > kMaxBlockLog2) {
    return std::unexpected(DecodeError::Corrupt);
  }
  size_t pos = 3;
  const auto raw_size = get_varint(bytes, pos);
  if (!raw_size) return std::unexpected(raw_size.error());
  if (*raw_size > bytes.size() - pos) return std::unexpected(DecodeError::Truncated);
  const auto raw = bytes.subspan(pos, *raw_size);
  auto rans = RansReader::open(bytes.subspan(pos + *raw_size));
  if (!rans) return std::unexpected(rans.error());
  return catch_out_of_memory(DecodeError::OutOfMemory, [&]() -> std::expected<SequenceReader, DecodeError> {
    return SequenceReader(n, width, initial_scale, block_log2, BitReader(raw), *rans);
  });
}

// Both buffers hold one block, or all n when shorter; work_ also keeps kMaxOrder history values in
// front of the block.
SequenceReader::SequenceReader(size_t n, uint32_t width, uint32_t initial_scale, uint32_t block_log2, BitReader raw,
                               RansReader rans)
    : n_(n),
      width_(width),
      block_log2_(block_log2),
      raw_(raw),
      rans_(rans),
      scale_(initial_scale),
      work_(kMaxOrder + std::min(n, size_t{1} << block_log2)),
      residuals_(std::min(n, size_t{1} << block_log2)) {}

void SequenceReader::decode_residuals(int64_t* r, size_t count) {
  // The coder's state lives in locals here: stores to r could otherwise alias it.
  Scale scale = scale_;
  BitReader raw = raw_;
  RansReader rans = rans_;
  auto& x = rans.states();
  // The token picks a range of magnitudes, and the raw stream adds the offset within it and k low
  // bits. k and the context come from the scale before this value updates it.
  auto step = [&](uint32_t& state) {
    const uint32_t k = scale.shift();
    const uint32_t context = scale.context();
    const uint32_t token = rans.get(contexts_.table(context), state);
    uint64_t u;
    if (token < kEscapeToken) [[likely]] {
      const TokenRange range = kTokenRanges[token];
      const uint32_t bits = range.count + k;
      if (bits <= 56) [[likely]] {
        const uint64_t field = raw.get_short(bits);
        // One read of count + k bits: the low range.count bits are the offset, the rest the k low
        // bits. E.g. count 2, k 3, base 4 and field 0b10111 give offset 3 and u = (7 << 3) | 0b101
        // = 61.
        u = ((range.base + low_bits(field, range.count)) << k) | (field >> range.count);
      } else {
        const uint64_t v = range.base + raw.get(range.count);
        u = (v << k) | raw.get(k);
      }
    } else {
      // Lengths above 64 only come from damaged streams; they read as 64.
      const uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(raw.get(kEscapeLengthBits)) + kFirstEscapeLength, 64);
      const uint64_t v = (uint64_t{1} << (length - 1)) | raw.get(length - 1);
      u = (v << k) | raw.get(k);
    }
    contexts_.count(context, token);
    scale.update(u);
    return unzigzag(u);
  };
  size_t i = 0;
  // Token t of the stream goes to state t mod kStates.
  for (; i < count && (done_ + i) % kStates != 0; ++i) r[i] = step(x[(done_ + i) % kStates]);
  // After the first loop, done_ + i is a multiple of kStates, so x0..x3 take tokens in stream
  // order. E.g. done_ 6 and count 10 decode i 0 and 1 on states 2 and 3 first.
  uint32_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
  static_assert(kStates == 4);
  for (; i + 4 <= count; i += 4) {
    r[i] = step(x0);
    r[i + 1] = step(x1);
    r[i + 2] = step(x2);
    r[i + 3] = step(x3);
  }
  x = {x0, x1, x2, x3};
  for (; i < count; ++i) r[i] = step(x[(done_ + i) % kStates]);
  scale_ = scale;
  raw_ = raw;
  rans_ = rans;
}

std::expected<std::span<const int64_t>, DecodeError> SequenceReader::next_block() {
  if (done_ >= n_) return std::span<const int64_t>{};
  const size_t count = std::min(n_ - done_, size_t{1} << block_log2_);
  Predictor p;
  // The predictor header is the order, then, for order > 0, precision - 1, the shift and order
  // coefficients of precision bits each.
  p.order = static_cast<uint32_t>(raw_.get(kOrderBits));
  if (p.order > kMaxOrder) return std::unexpected(DecodeError::Corrupt);
  if (p.order > 0) {
    p.precision = static_cast<uint32_t>(raw_.get(kPrecisionBits)) + 1;
    p.shift = static_cast<uint32_t>(raw_.get(kShiftBits));
    if (p.precision > kMaxPrecision) return std::unexpected(DecodeError::Corrupt);
    for (uint32_t j = 0; j < p.order; ++j) {
      const uint64_t field = raw_.get(p.precision);
      const uint64_t sign = uint64_t{1} << (p.precision - 1);
      // Sign extension of a precision-bit two's complement field: precision 3 and field 6 give (6
      // ^ 4) - 4 = -2.
      p.coef[j] = static_cast<int32_t>(static_cast<int64_t>(field ^ sign) - static_cast<int64_t>(sign));
    }
  }
  decode_residuals(residuals_.data(), count);
  // Overruns read zeros instead of failing, so they are checked once per block.
  if (raw_.overrun() || rans_.overrun()) return std::unexpected(DecodeError::Truncated);

  int64_t* y = work_.data() + kMaxOrder;
  size_t i = 0;
  // The first value has no history, so it is its own residual, and copies of it fill the history
  // so the recurrence can start at i = 1.
  if (done_ == 0) {
    y[0] = residuals_[0];
    std::fill(work_.begin(), work_.begin() + kMaxOrder, y[0]);
    i = 1;
  } else {
    // Only the last block is short, so the previous block filled y fully and its last kMaxOrder
    // values become the history.
    std::copy(y + (size_t{1} << block_log2_) - kMaxOrder, y + (size_t{1} << block_log2_), work_.begin());
  }
  recur(p, residuals_.data() + i, y + i, count - i);
  // Values must lie in [-2^width, 2^width), e.g. [-256, 256) for width 8.
  if (width_ < 63) {
    const int64_t high = int64_t{1} << width_;
    for (i = 0; i < count; ++i) {
      if (y[i] < -high || y[i] >= high) return std::unexpected(DecodeError::Corrupt);
    }
  }
  done_ += count;
  return std::span<const int64_t>(y, count);
}

std::expected<void, DecodeError> SequenceReader::finish() const {
  // Both streams must be consumed exactly; any leftover or missing data counts as corrupt.
  if (!rans_.ended() || !raw_.ended()) return std::unexpected(DecodeError::Corrupt);
  return {};
}

}  // namespace tidewell::predictive
