// The residual model both sides run in step: a residual's token and the bits below it, the scale
// that sets the shift k and the context of the next residual, and each context's adaptive
// frequency table. Every rule here is integer arithmetic, so that the two sides agree everywhere.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "src/engines/predictive/format.hpp"

namespace tidewell::predictive {

inline uint64_t zigzag(int64_t r) { return (static_cast<uint64_t>(r) << 1) ^ static_cast<uint64_t>(r >> 63); }
inline int64_t unzigzag(uint64_t u) { return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1); }

inline uint64_t low_bits(uint64_t value, uint32_t count) {
  return count >= 64 ? value : value & ((uint64_t{1} << count) - 1);
}

// The token of v and the bits of v that follow it (for the escape token, the length field comes
// first; see format.hpp).
struct Token {
  uint32_t token;
  uint32_t count;  // bits below the token
  uint64_t bits;
};

inline Token tokenise(uint64_t v) {
  if (v < kDirectTokens) return {static_cast<uint32_t>(v), 0, 0};
  const auto length = static_cast<uint32_t>(std::bit_width(v));
  if (length < kFirstEscapeLength - 1) {
    const auto half = static_cast<uint32_t>((v >> (length - 2)) & 1);
    return {kDirectTokens + 2 * (length - 5) + half, length - 2, low_bits(v, length - 2)};
  }
  const uint32_t token = length < kFirstEscapeLength ? kLongToken : kEscapeToken;
  return {token, length - 1, low_bits(v, length - 1)};
}

// For the tokens below the escape: the smallest v of the token and the bits that follow it.
struct TokenRange {
  uint64_t base;
  uint64_t mask;  // of the bits that follow
  uint32_t count;
};

inline constexpr std::array<TokenRange, kEscapeToken> kTokenRanges = [] {
  std::array<TokenRange, kEscapeToken> ranges{};
  for (uint32_t t = 0; t < kDirectTokens; ++t) ranges[t] = {t, 0, 0};
  for (uint32_t t = kDirectTokens; t < kLongToken; ++t) {
    const uint32_t length = 5 + (t - kDirectTokens) / 2;
    ranges[t] = {uint64_t{2 + (t - kDirectTokens) % 2} << (length - 2), (uint64_t{1} << (length - 2)) - 1, length - 2};
  }
  ranges[kLongToken] = {uint64_t{1} << 11, (uint64_t{1} << 11) - 1, 11};
  return ranges;
}();

// A token's typical magnitude of u at shift k: the middle of the token's range of v, shifted,
// plus half the low bits' range (the escape token counts as v = 3 * 2^11).
inline constexpr std::array<uint64_t, kTokens> kTokenMiddles = [] {
  std::array<uint64_t, kTokens> middles{};
  for (uint32_t t = 0; t < kEscapeToken; ++t) middles[t] = 2 * kTokenRanges[t].base + (uint64_t{1} << kTokenRanges[t].count) - 1;
  middles[kEscapeToken] = 2 * (uint64_t{3} << 11);
  return middles;
}();  // twice the middle, to keep it whole

// The running scale A and recent level B (format.hpp), with the shift and context they give.
class Scale {
 public:
  explicit Scale(uint32_t initial) : a_(initial == 0 ? 0 : int64_t{1} << (initial - 1)), pending_(a_) { plan(0, 0); }

  // The shift k and the context of the next token.
  uint32_t shift() const { return next_ & 255; }
  uint32_t context() const { return next_ >> 8; }

  // After a token at shift k: A follows the magnitude of the token before it, so that the
  // decoder's chain from one token to the next runs only through the token itself.
  void update(uint32_t token, uint32_t k) {
    // Twice the token's middle at shift k stays below 2^(13 + k) <= 2^63.
    const uint64_t u = ((kTokenMiddles[token] << k) + (uint64_t{1} << k) - 1) >> 1;
    const auto x = static_cast<int64_t>(std::min(u, uint64_t{1} << kScaleClamp) << kScaleFraction);
    a_ += (pending_ - a_) >> kScaleShift;
    pending_ = x;
    plan(token, k);
  }

 private:
  void plan(uint32_t last_token, uint32_t last_shift) {
    const auto length = static_cast<uint32_t>(std::bit_width(static_cast<uint64_t>(a_)));
    const uint32_t k = length > kShiftOffset ? length - kShiftOffset : 0;
    // Without branches: these decide the serial chain of the decoder.
    const auto half = static_cast<uint32_t>(a_ >> ((length - 2) & 63)) & 1;
    const uint32_t scale = length > kShiftOffset ? half : 2 + length;
    // The last token against the mean: below half of it, above twice it, or between.
    const uint64_t mean = static_cast<uint64_t>(a_ >> kScaleFraction) >> last_shift;
    const uint64_t last = kTokenMiddles[last_token];
    const uint32_t recent = static_cast<uint32_t>(last >= mean) + static_cast<uint32_t>(last > 4 * mean);
    next_ = k | ((scale * kRecentClasses + recent) << 8);
  }

  int64_t a_;
  int64_t pending_;  // the last token's magnitude, not yet in A
  uint32_t next_;    // k | context << 8
};

// One context's frequencies, each at least 1 and summing to kProbScale, and their running sums
// (cum[s] = the sum of freq below s; cum[0] = 0).
struct Table {
  std::array<uint16_t, kTokens> cum;
  std::array<uint16_t, kTokens> freq;
};

// The frequencies of counts: 1 + counts * (kProbScale - kTokens) / total each (rounded down),
// the rest to the first largest count.
void build_table(const std::array<uint32_t, kTokens>& counts, Table& table);

// Every context's counts and table, and when each table is rebuilt.
class Contexts {
 public:
  // The tables of the prior; copy this to start a stream.
  static const Contexts& initial();

  const Table& table(uint32_t context) const { return tables_[context]; }

  // Counts `token` in `context`; true when that rebuilt the context's table.
  bool count(uint32_t context, uint32_t token) {
    counts_[context][token] += kCountStep;
    if (--until_[context] != 0) return false;
    rebuild(context);
    return true;
  }

 private:
  Contexts();
  void rebuild(uint32_t context);

  std::array<Table, kContexts> tables_;
  std::array<std::array<uint32_t, kTokens>, kContexts> counts_;
  std::array<uint32_t, kContexts> next_;   // the count of tokens at the next rebuild
  std::array<uint32_t, kContexts> until_;  // tokens left before it
};

// The lanes of a sequence of n values (format.hpp).
struct Lanes {
  explicit Lanes(uint64_t n) : count(n >= 4 * kLaneLength ? 4 : (n >= 2 * kLaneLength ? 2 : 1)) {
    for (uint32_t lane = 0; lane <= count; ++lane) starts[lane] = n * lane / count;
  }

  uint64_t start(uint32_t lane) const { return starts[lane]; }
  uint64_t length(uint32_t lane) const { return starts[lane + 1] - starts[lane]; }

  // Calls f(position, index) for every value in the order of the tokens, index counting them:
  // the first of each lane, the second of each, ...; backwards when `Reverse` is set.
  template <bool Reverse, class F>
  void visit(F&& f) const {
    if (count == 4) return visit_lanes<4, Reverse>(f);
    if (count == 2) return visit_lanes<2, Reverse>(f);
    visit_lanes<1, Reverse>(f);
  }

  uint32_t count;
  std::array<uint64_t, kMaxLanes + 1> starts{};

 private:
  // With the lane count known, a full row's token indices are row * Count + lane, so that the
  // caller's index arithmetic (the rANS state, index mod kStates) folds to constants.
  template <uint32_t Count, bool Reverse, class F>
  void visit_lanes(F& f) const {
    const uint64_t full = length(0);  // rows every lane has a value in: lane 0 is the shortest
    const uint64_t rows = length(Count - 1);
    // The rows after the full ones (at most one) hold a value of the longer lanes only.
    auto partial_row = [&](uint64_t row) {
      uint64_t index = row * Count;
      if constexpr (Reverse) {
        for (uint32_t lane = 0; lane < Count; ++lane) index += row < length(lane);
      }
      for (uint32_t l = 0; l < Count; ++l) {
        const uint32_t lane = Reverse ? Count - 1 - l : l;
        if (row < length(lane)) f(starts[lane] + row, Reverse ? --index : index++);
      }
    };
    auto full_row = [&](uint64_t row) __attribute__((always_inline)) {
      for (uint32_t l = 0; l < Count; ++l) {
        const uint32_t lane = Reverse ? Count - 1 - l : l;
        f(starts[lane] + row, row * Count + lane);
      }
    };
    if constexpr (Reverse) {
      for (uint64_t row = rows; row-- > full;) partial_row(row);
      for (uint64_t row = full; row-- > 0;) full_row(row);
    } else {
      for (uint64_t row = 0; row < full; ++row) full_row(row);
      for (uint64_t row = full; row < rows; ++row) partial_row(row);
    }
  }
};

}  // namespace tidewell::predictive
