#include "src/engines/predictive/read/sequence_reader.hpp"

#include <algorithm>

#include "src/common/out_of_memory.hpp"
#include "src/engines/predictive/predictor.hpp"
#include "src/engines/predictive/read/recurrence.hpp"
#include "src/engines/predictive/simd.hpp"
#include "src/engines/predictive/varint.hpp"

namespace tidewell::predictive {

std::expected<SequenceReader::Fields, DecodeError> SequenceReader::parse(std::span<const uint8_t> bytes, size_t n) {
  const Lanes lanes(n);
  size_t pos = 0;
  if (bytes.size() < 2 + lanes.count) return std::unexpected(DecodeError::Truncated);
  Fields f;
  f.width = bytes[pos++];
  for (uint32_t lane = 0; lane < lanes.count; ++lane) f.initial_scales[lane] = bytes[pos++];
  f.block_log2 = bytes[pos++];
  if (f.width > kMaxWidth || f.block_log2 < kMinBlockLog2 || f.block_log2 > kMaxBlockLog2) {
    return std::unexpected(DecodeError::Corrupt);
  }
  for (const uint8_t scale : f.initial_scales) {
    if (scale > kMaxInitialScale) return std::unexpected(DecodeError::Corrupt);
  }
  const auto raw_size = get_varint(bytes, pos);
  if (!raw_size) return std::unexpected(raw_size.error());
  if (*raw_size > bytes.size() - pos) return std::unexpected(DecodeError::Truncated);
  f.raw = bytes.subspan(pos, *raw_size);
  f.rans = bytes.subspan(pos + *raw_size);
  // Before anything is sized by n: more values than the words can code is a stream cut short.
  if (n > max_values(f.rans.size())) return std::unexpected(DecodeError::Truncated);
  return f;
}

std::expected<void, DecodeError> SequenceReader::check(std::span<const uint8_t> bytes, size_t n) {
  const auto fields = parse(bytes, n);
  if (!fields) return std::unexpected(fields.error());
  if (auto rans = RansReader::open(fields->rans); !rans) return std::unexpected(rans.error());
  return {};
}

std::expected<SequenceReader, DecodeError> SequenceReader::open(std::span<const uint8_t> bytes, size_t n) {
  const auto f = parse(bytes, n);
  if (!f) return std::unexpected(f.error());
  auto rans = RansReader::open(f->rans);
  if (!rans) return std::unexpected(rans.error());
  return catch_out_of_memory(DecodeError::OutOfMemory, [&]() -> std::expected<SequenceReader, DecodeError> {
    return SequenceReader(n, f->width, f->initial_scales, f->block_log2, BitReader(f->raw), *rans);
  });
}

SequenceReader::SequenceReader(size_t n, uint32_t width, const std::array<uint8_t, kMaxLanes>& initial_scales,
                               uint32_t block_log2, BitReader raw, RansReader rans)
    : n_(n),
      lanes_(n),
      width_(width),
      initial_scales_(initial_scales),
      block_log2_(block_log2),
      raw_(raw),
      rans_(rans),
      tokens_(std::make_unique_for_overwrite<uint8_t[]>(n)),
      shifts_(std::make_unique_for_overwrite<uint8_t[]>(n)),
      slots_(kContexts),
      work_(kMaxOrder + std::min(n, size_t{1} << block_log2)),
      residuals_(std::min(n, size_t{1} << block_log2)),
      scratch_(kMaxOrder + residuals_.size() + kRecurrenceGroup) {}

namespace {

// `rows` rows of four lanes from row `first`, token 4 row + lane on state `lane`, none of which
// can run out of words (every lane has a value in each: lane 0 is the shortest); returns `rows`.
// Everything the loop touches is a local or behind a restrict pointer: its byte stores could
// otherwise alias any member, and every member would be reloaded after each. Cloned for
// x86-64-v3, whose shifts by a variable amount and bit counts take one instruction each. Not
// vectorised across the lanes: packing their four states into one register and out again for
// every token costs more than it saves (about 10 instructions a value).
TIDEWELL_CLONES __attribute__((optimize("no-tree-slp-vectorize")))
uint64_t decode_four_lanes(uint64_t first, uint64_t rows, const Lanes& lanes, std::array<Scale, kMaxLanes>& scales,
                           std::array<uint32_t, kStates>& x, uint8_t* __restrict tokens,
                           uint8_t* __restrict shifts, SlotTable* __restrict slots, Contexts& contexts_in,
                           const uint8_t* words, size_t& pos_in) {
  static_assert(kMaxLanes == 4 && kStates == 4);
  Contexts* __restrict contexts = &contexts_in;
  Scale s0 = scales[0], s1 = scales[1], s2 = scales[2], s3 = scales[3];
  uint32_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
  size_t pos = pos_in;
  const uint64_t p0 = lanes.start(0), p1 = lanes.start(1), p2 = lanes.start(2), p3 = lanes.start(3);
  auto fast = [&](Scale& scale, uint32_t& state, uint64_t position) __attribute__((always_inline)) {
    const uint32_t k = scale.shift();
    const uint32_t context = scale.context();
    SlotTable& table = slots[context];
    const uint32_t token = RansReader::get_unchecked(table, state, words, pos);
    if (contexts->count(context, token)) [[unlikely]] table.fill(contexts->table(context));
    scale.update(token, k);
    tokens[position] = static_cast<uint8_t>(token);
    shifts[position] = static_cast<uint8_t>(k);
  };
  for (uint64_t row = first; row < first + rows; ++row) {
    fast(s0, x0, p0 + row);
    fast(s1, x1, p1 + row);
    fast(s2, x2, p2 + row);
    fast(s3, x3, p3 + row);
  }
  pos_in = pos;
  scales = {s0, s1, s2, s3};
  x = {x0, x1, x2, x3};
  return rows;
}

// The residuals of `count` values from their tokens and shifts and the raw bits. Cloned like
// decode_four_lanes: the fields are shifted and masked by variable amounts.
TIDEWELL_CLONES
void residuals_from(const uint8_t* tokens, const uint8_t* shifts, int64_t* __restrict r, size_t count,
                    BitReader& raw_in) {
  BitReader raw = raw_in;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t token = tokens[i];
    const uint32_t k = shifts[i];
    uint64_t u;
    if (token < kEscapeToken) [[likely]] {
      const TokenRange range = kTokenRanges[token];
      const uint32_t bits = range.count + k;
      if (bits <= BitReader::kRefilled) [[likely]] {
        const uint64_t field = raw.get_short(bits);
        u = ((range.base + (field & range.mask)) << k) | (field >> range.count);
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
    r[i] = unzigzag(u);
  }
  raw_in = raw;
}

}  // namespace

void SequenceReader::decode_tokens() {
  // The coder's state lives in locals here, where the compiler can keep it in registers.
  RansReader rans = rans_;
  auto& x = rans.states();
  std::array<Scale, kMaxLanes> scales{Scale(initial_scales_[0]), Scale(initial_scales_[1]), Scale(initial_scales_[2]),
                                       Scale(initial_scales_[3])};
  auto step = [&](Scale& scale, uint32_t& state, uint64_t position, auto get) {
    const uint32_t k = scale.shift();
    const uint32_t context = scale.context();
    SlotTable& table = slots_[context];
    // A context's slots are filled when it is first met, so that short streams fill few.
    if (!filled_[context]) [[unlikely]] {
      table.fill(contexts_.table(context));
      filled_[context] = true;
    }
    const uint32_t token = get(table, state);
    if (contexts_.count(context, token)) [[unlikely]] table.fill(contexts_.table(context));
    scale.update(token, k);
    tokens_[position] = static_cast<uint8_t>(token);
    shifts_[position] = static_cast<uint8_t>(k);
  };
  const auto checked = [&](const SlotTable& table, uint32_t& state) { return rans.get(table, state); };

  uint64_t row = 0;
  if (lanes_.count == kMaxLanes) {
    for (uint32_t c = 0; c < kContexts; ++c) {
      if (!filled_[c]) slots_[c].fill(contexts_.table(c));
      filled_[c] = true;
    }
    // A row takes at most four words: while the words left cover a good stretch of rows, that
    // stretch runs unchecked.
    constexpr size_t kStretch = 64;
    for (size_t sure; (sure = std::min<uint64_t>(lanes_.length(0) - row, rans.words_left() / 4)) >= kStretch;) {
      row += decode_four_lanes(row, sure, lanes_, scales, x, tokens_.get(), shifts_.get(), slots_.data(), contexts_,
                               rans.data(), rans.position());
    }
  }
  uint64_t token = row * lanes_.count;
  // Once the words have run out the stream is refused: the tokens left are not worth decoding.
  for (const uint64_t rows = lanes_.length(lanes_.count - 1); row < rows && !rans.overrun(); ++row) {
    for (uint32_t lane = 0; lane < lanes_.count; ++lane) {
      if (row < lanes_.length(lane)) step(scales[lane], x[token++ % kStates], lanes_.start(lane) + row, checked);
    }
  }
  rans_ = rans;
}

void SequenceReader::read_residuals(const uint8_t* tokens, const uint8_t* shifts, int64_t* r, size_t count) {
  residuals_from(tokens, shifts, r, count, raw_);
}

std::expected<std::span<const int64_t>, DecodeError> SequenceReader::next_block() {
  if (done_ >= n_) return std::span<const int64_t>{};
  const size_t count = std::min(n_ - done_, size_t{1} << block_log2_);
  Predictor p;
  p.order = static_cast<uint32_t>(raw_.get(kOrderBits));
  if (p.order > kMaxOrder) return std::unexpected(DecodeError::Corrupt);
  if (p.order > 0) {
    p.precision = static_cast<uint32_t>(raw_.get(kPrecisionBits)) + 1;
    p.shift = static_cast<uint32_t>(raw_.get(kShiftBits));
    if (p.precision > kMaxPrecision) return std::unexpected(DecodeError::Corrupt);
    for (uint32_t j = 0; j < p.order; ++j) {
      const uint64_t field = raw_.get(p.precision);
      const uint64_t sign = uint64_t{1} << (p.precision - 1);
      p.coef[j] = static_cast<int32_t>(static_cast<int64_t>(field ^ sign) - static_cast<int64_t>(sign));
    }
  }
  if (done_ == 0) {
    decode_tokens();
    if (rans_.overrun()) return std::unexpected(DecodeError::Truncated);
  }
  read_residuals(tokens_.get() + done_, shifts_.get() + done_, residuals_.data(), count);
  if (raw_.overrun()) return std::unexpected(DecodeError::Truncated);

  int64_t* y = work_.data() + kMaxOrder;
  size_t i = 0;
  if (done_ == 0) {
    y[0] = residuals_[0];
    std::fill(work_.begin(), work_.begin() + kMaxOrder, y[0]);
    i = 1;
  } else {
    std::copy(y + (size_t{1} << block_log2_) - kMaxOrder, y + (size_t{1} << block_log2_), work_.begin());
  }
  recur(p, width_, residuals_.data() + i, y + i, count - i, scratch_.data());
  if (width_of(y, count) > width_) return std::unexpected(DecodeError::Corrupt);
  done_ += count;
  return std::span<const int64_t>(y, count);
}

std::expected<void, DecodeError> SequenceReader::finish() const {
  if (!rans_.ended() || !raw_.ended()) return std::unexpected(DecodeError::Corrupt);
  return {};
}

}  // namespace tidewell::predictive
