#include "src/engines/predictive/write/sequence_writer.hpp"

#include <algorithm>
#include <bit>

#include "src/engines/predictive/simd.hpp"
#include "src/engines/predictive/varint.hpp"
#include "src/engines/predictive/write/lpc.hpp"
#include "src/engines/predictive/write/rans_writer.hpp"

namespace tidewell::predictive {

namespace {

void put_predictor(BitWriter& raw, const Predictor& p) {
  raw.put(p.order, kOrderBits);
  if (p.order == 0) return;
  raw.put(p.precision - 1, kPrecisionBits);
  raw.put(p.shift, kShiftBits);
  for (uint32_t j = 0; j < p.order; ++j) raw.put(low_bits(static_cast<uint32_t>(p.coef[j]), p.precision), p.precision);
}

// The tokens and contexts of a run of residuals in one lane, and their raw bits. Locals and
// restrict pointers: the byte stores could otherwise alias anything. Cloned for x86-64-v3, whose
// shifts by a variable amount and bit counts take one instruction each.
TIDEWELL_CLONES
void model_run(Scale& scale_in, BitWriter& raw_in, const int64_t* residuals, size_t count, uint8_t* __restrict tokens,
               uint8_t* __restrict contexts) {
  Scale scale = scale_in;
  BitCursor raw = raw_in.cursor();
  for (size_t i = 0; i < count; ++i) {
    const uint64_t u = zigzag(residuals[i]);
    const uint32_t k = scale.shift();
    const uint32_t context = scale.context();
    const Token t = tokenise(u >> k);
    if (t.token != kEscapeToken && t.count + k <= BitCursor::kMaxShort) [[likely]] {
      raw.put_short(t.bits | (low_bits(u, k) << t.count), t.count + k);
    } else {
      if (t.token == kEscapeToken) raw.put(t.count + 1 - kFirstEscapeLength, kEscapeLengthBits);
      raw.put(t.bits, t.count);
      raw.put(low_bits(u, k), k);
    }
    tokens[i] = static_cast<uint8_t>(t.token);
    contexts[i] = static_cast<uint8_t>(context);
    scale.update(t.token, k);
  }
  raw_in.resume(raw);
  scale_in = scale;
}

// The rANS coding of the tokens. The tables adapt in the order of the tokens:
// one pass records the symbols of each table each context used, the prior's, then one per
// rebuild; rANS then codes backwards, the last token first, and going back through a context's
// tokens its table changes where its count falls below the count that rebuilt the table.
TIDEWELL_CLONES
RansWriter code_tokens(const Lanes& lanes, const uint8_t* tokens, const uint8_t* contexts_of, uint64_t n) {
  using Symbols = std::array<EncodeSymbol, kTokens>;
  auto symbols_of = [](const Table& table) {
    Symbols symbols;
    for (uint32_t t = 0; t < kTokens; ++t) symbols[t] = EncodeSymbol(table.freq[t], table.cum[t]);
    return symbols;
  };
  Contexts contexts = Contexts::initial();
  std::array<std::vector<Symbols>, kContexts> tables;
  for (uint32_t c = 0; c < kContexts; ++c) tables[c].push_back(symbols_of(contexts.table(c)));
  std::array<uint32_t, kContexts> seen{};
  lanes.visit<false>([&](uint64_t position, uint64_t) {
    const uint32_t c = contexts_of[position];
    ++seen[c];
    if (contexts.count(c, tokens[position])) tables[c].push_back(symbols_of(contexts.table(c)));
  });
  std::array<const Symbols*, kContexts> table{};
  std::array<uint32_t, kContexts> rebuilt_at{};  // the count at which table[c] was made
  auto rebuild_count = [](size_t rebuild) {
    const size_t doublings = std::bit_width(kRebuildPeriod) - std::bit_width(kFirstRebuild);
    return static_cast<uint32_t>(rebuild <= doublings + 1 ? kFirstRebuild << (rebuild - 1)
                                                           : kRebuildPeriod * (rebuild - doublings));
  };
  for (uint32_t c = 0; c < kContexts; ++c) {
    table[c] = &tables[c].back();
    rebuilt_at[c] = tables[c].size() == 1 ? 0 : rebuild_count(tables[c].size() - 1);
  }
  RansWriter rans(n);
  auto& x = rans.states();
  lanes.visit<true>([&](uint64_t position, uint64_t index) {
    const uint32_t c = contexts_of[position];
    if (--seen[c] < rebuilt_at[c]) [[unlikely]] {
      --table[c];
      const size_t rebuild = static_cast<size_t>(table[c] - tables[c].data());
      rebuilt_at[c] = rebuild == 0 ? 0 : rebuild_count(rebuild);
    }
    rans.put(x[index % kStates], (*table[c])[tokens[position]]);
  });
  return rans;
}

}  // namespace

SequenceWriter::SequenceWriter(size_t n, uint32_t block_log2, uint32_t max_order)
    : n_(n),
      block_log2_(block_log2),
      max_order_(max_order),
      lanes_(n),
      work_(kMaxOrder + (size_t{1} << block_log2)),
      residuals_(size_t{1} << block_log2),
      alternative_(size_t{1} << block_log2),
      scratch_(2 * (kMaxOrder + (size_t{1} << block_log2))) {
  tokens_.resize(n);
  contexts_of_.resize(n);
}

void SequenceWriter::add_block(const int64_t* values, size_t count) {
  int64_t* y = work_.data() + kMaxOrder;
  if (done_ == 0) {
    // Before the first value, the history repeats it.
    std::fill(work_.begin(), work_.begin() + kMaxOrder, values[0]);
  } else {
    std::copy(y + block_size() - kMaxOrder, y + block_size(), work_.begin());
  }
  std::copy(values, values + count, y);
  uint32_t width = width_of(values, count);
  width_ = std::max(width_, width);
  width = std::max(width, width_of(work_.data(), kMaxOrder));

  const Predictor p = choose_predictor(y, count, width, max_order_, residuals_.data(), alternative_.data(), scratch_.data());
  // A predictor takes at most 6 + 10 + 32 * 20 raw bits, a residual 6 + 63 + 64.
  raw_.reserve(656 + 133 * uint64_t{count});
  put_predictor(raw_, p);
  if (done_ == 0) {
    residuals_[0] = y[0];  // the first value is not predicted
  }
  model_block(residuals_.data(), count);
  done_ += count;
}

void SequenceWriter::start_lane(uint32_t lane, const int64_t* residuals, size_t count) {
  // The mean magnitude of the lane's first residuals (of those in this block).
  const size_t first = std::min<size_t>(count, kInitialScaleResiduals);
  uint64_t sum = 0;
  for (size_t i = 0; i < first; ++i) sum += std::min<uint64_t>(zigzag(residuals[i]), uint64_t{1} << kScaleClamp);
  const auto mean = (sum << kScaleFraction) / first;
  initial_scales_[lane] = static_cast<uint8_t>(std::min<uint32_t>(static_cast<uint32_t>(std::bit_width(mean)), kMaxInitialScale));
  scale_ = Scale(initial_scales_[lane]);
}

void SequenceWriter::model_block(const int64_t* residuals, size_t count) {
  // In runs that stay inside one lane; a lane's scale starts with it.
  for (size_t i = 0; i < count;) {
    const size_t position = done_ + i;
    if (lane_ < lanes_.count && position == lanes_.start(lane_)) start_lane(lane_++, residuals + i, count - i);
    const size_t end = lane_ < lanes_.count ? std::min<size_t>(count, lanes_.start(lane_) - done_) : count;
    model_run(scale_, raw_, residuals + i, end - i, tokens_.data() + position, contexts_of_.data() + position);
    i = end;
  }
}

void SequenceWriter::finish(std::vector<uint8_t>& out) {
  out.push_back(static_cast<uint8_t>(width_));
  for (uint32_t lane = 0; lane < lanes_.count; ++lane) out.push_back(initial_scales_[lane]);
  out.push_back(static_cast<uint8_t>(block_log2_));
  {
    const std::vector<uint8_t> raw = raw_.finish();
    put_varint(out, raw.size());
    out.insert(out.end(), raw.begin(), raw.end());
  }
  const RansWriter rans = code_tokens(lanes_, tokens_.data(), contexts_of_.data(), n_);
  // The tokens are coded: their memory goes before the stream's grows.
  tokens_ = {};
  contexts_of_ = {};
  rans.finish(out);
}

}  // namespace tidewell::predictive
