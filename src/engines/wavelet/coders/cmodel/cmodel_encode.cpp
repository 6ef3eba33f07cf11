#include "src/engines/wavelet/coders/cmodel/cmodel_encode.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "src/engines/wavelet/coders/bin_rans/bin_rans_encode.hpp"
#include "src/engines/wavelet/coders/cmodel/cmodel.hpp"

namespace tidewell {
namespace {

uint32_t magnitude(int16_t c) { return c < 0 ? static_cast<uint32_t>(-int32_t{c}) : static_cast<uint32_t>(c); }

struct BandStats {
  uint32_t width;
  size_t nonzero;
};

// The band's width and its count of non-zero values, in one pass that vectorises.
BandStats band_stats(std::span<const int16_t> band) {
  uint32_t bits = 0;  // same bit length as the largest magnitude
  size_t nonzero = 0;
  for (const int16_t c : band) {
    bits |= magnitude(c);
    nonzero += c != 0;
  }
  return {static_cast<uint32_t>(std::bit_width(std::max(bits, 1u))), nonzero};
}

// The model's forward pass over one band, one tree depth per band width: adapts the band's
// contexts as the decoder will and hands each decision to `trace`. The zero-flag and sign
// probabilities live in registers for the band: each is used again at the next value.
template <uint32_t Width, class Trace>
void model_band(Trace& trace, uint16_t* contexts, std::span<const int16_t> band) {
  uint32_t after_zero = contexts[0];
  uint32_t after_nonzero = contexts[kZeroAfterNonZero];
  uint32_t sign = contexts[kSign];
  uint16_t* const tree = contexts + kTree;
  uint32_t flag = 0;
  for (size_t i = 0; i < band.size(); ++i) {
    // Zeros after zeros, most of a quiet band: one decision each, in one context, in a loop of
    // their own.
    if (!flag && band[i] == 0) {
      uint32_t p = after_zero;
      do {
        trace.decide(p, 0);
        trace.end_value(1);
        p = adapt(p, 0);
      } while (++i < band.size() && band[i] == 0);
      after_zero = p;
      if (i == band.size()) break;
    }
    const int16_t c = band[i];
    const uint32_t nonzero = c != 0;
    // This branch follows the previous value's zero test, so it is predicted as well as that.
    if (flag) {
      trace.decide(after_nonzero, nonzero);
      after_nonzero = adapt(after_nonzero, nonzero);
    } else {
      trace.decide(after_zero, nonzero);
      after_zero = adapt(after_zero, nonzero);
    }
    flag = nonzero;
    if (!nonzero) {
      trace.end_value(1);
      continue;
    }
    trace.decide(sign, c < 0);
    sign = adapt(sign, c < 0);
    adapt_tree<Width>(tree, magnitude(c) - 1, trace);
    trace.end_value(2 + Width);
  }
  contexts[0] = static_cast<uint16_t>(after_zero);
  contexts[kZeroAfterNonZero] = static_cast<uint16_t>(after_nonzero);
  contexts[kSign] = static_cast<uint16_t>(sign);
}

// The same band backwards, from the last value to the first: each adaptation undone with the
// value's hints, and each decision coded with the probability it had going forward. The contexts
// end as they started.
template <uint32_t Width>
void unwind_band(RansWriter& writer, Hints::Cursor& hints, uint16_t* contexts, std::span<const int16_t> band) {
  constexpr size_t kRunValues = RansWriter::kRunDecisions / (2 + Width);
  uint32_t after_zero = contexts[0];
  uint32_t after_nonzero = contexts[kZeroAfterNonZero];
  uint32_t sign = contexts[kSign];
  uint16_t* const tree = contexts + kTree;
  for (size_t end = band.size(); end > 0;) {
    const size_t start = end > kRunValues ? end - kRunValues : 0;
    RansWriter::Run run = writer.run((end - start) * (2 + Width));
    for (size_t i = end; i-- > start;) {
      // Zeros after zeros, most of a quiet band: one decision each, in one context, in a loop of
      // their own so that the context stays in a register.
      if (band[i] == 0 && i > 0 && band[i - 1] == 0) {
        uint32_t p = after_zero;
        const size_t stop = std::max<size_t>(start, 1);
        do {
          p = probability_of(decision_before(p, 0, hints.pop(1)));
          run.code_zero(p);
        } while (--i > stop && band[i - 1] == 0);  // band[i] was band[i - 1] a moment ago
        after_zero = p;
        ++i;
        continue;
      }
      const int16_t c = band[i];
      const uint32_t nonzero = c != 0;
      uint32_t group;
      if (nonzero) {
        group = unwind_tree<Width>(run, tree, magnitude(c) - 1, hints.pop(2 + Width));
        const uint32_t d = decision_before(sign, c < 0, group & 1);
        group >>= 1;
        sign = probability_of(d);
        run.code(d);
      } else {
        group = hints.pop(1);
      }
      // As in the forward pass, this branch is the next value's zero test taken early.
      uint32_t d;
      if (i > 0 && band[i - 1] != 0) {
        d = decision_before(after_nonzero, nonzero, group);
        after_nonzero = probability_of(d);
      } else {
        d = decision_before(after_zero, nonzero, group);
        after_zero = probability_of(d);
      }
      run.code(d);
    }
    writer.resume(run);
    end = start;
  }
}

// Codes one band into the writer, which holds the coding of the bands after it: from its records
// when it has few enough decisions for them, else by unwinding.
template <uint32_t Width>
void code_band(RansWriter& writer, Hints& hints, Records& records, uint16_t* contexts,
               std::span<const int16_t> band, bool recorded) {
  if (recorded) {
    Records::Cursor cursor = records.cursor();
    model_band<Width>(cursor, contexts, band);
    records.code(writer, cursor);
  } else {
    Hints::Cursor cursor = hints.cursor();
    model_band<Width>(cursor, contexts, band);
    unwind_band<Width>(writer, cursor, contexts, band);
  }
}

using BandCoder = void (*)(RansWriter&, Hints&, Records&, uint16_t*, std::span<const int16_t>, bool);

constexpr auto kBandCoders = []<uint32_t... Widths>(std::integer_sequence<uint32_t, Widths...>) {
  return std::array<BandCoder, sizeof...(Widths)>{&code_band<Widths>...};
}(std::make_integer_sequence<uint32_t, kMaxBandWidth + 1>{});

// The most decisions a band may have to be recorded, 2 bytes each: 8 MiB, which a cache holds.
constexpr size_t kMostRecorded = size_t{1} << 22;

}  // namespace

uint32_t band_width(std::span<const int16_t> band) { return band_stats(band).width; }

std::vector<uint8_t> encode_coeffs(std::span<const std::span<const int16_t>> bands) {
  // Records, 2 bytes a decision, for a band of at most four decisions a coefficient of the band
  // list: at most twice the memory of the float samples.
  size_t coefficients = 0;
  for (const auto band : bands) coefficients += band.size();
  return encode_coeffs(bands, std::min(4 * coefficients, kMostRecorded));
}

std::vector<uint8_t> encode_coeffs(std::span<const std::span<const int16_t>> bands, size_t most_recorded) {
  std::vector<uint8_t> prefix{static_cast<uint8_t>(bands.size())};
  std::vector<uint32_t> widths;
  widths.reserve(bands.size());
  // A band's decisions: one per coefficient, plus sign and width magnitude bits for each non-zero
  // one.
  std::vector<size_t> decisions;
  decisions.reserve(bands.size());
  // Records or hints, each kept for one band at a time.
  size_t recorded = 0;
  size_t hinted = 0;
  for (const auto band : bands) {
    const BandStats stats = band_stats(band);
    widths.push_back(stats.width);
    prefix.push_back(static_cast<uint8_t>(stats.width));
    const size_t d = decisions.emplace_back(band.size() + stats.nonzero * (1 + stats.width));
    size_t& room = d <= most_recorded ? recorded : hinted;
    room = std::max(room, d);
  }
  const Layout layout = assign_contexts(widths);
  std::vector<uint16_t> contexts(layout.total, kProbStart);
  Hints hints(hinted);
  Records records(recorded);
  // The last band first: its decisions are coded first.
  RansWriter writer;
  for (size_t i = bands.size(); i-- > 0;) {
    kBandCoders[widths[i]](writer, hints, records, contexts.data() + layout.offsets[i], bands[i],
                           decisions[i] <= most_recorded);
  }
  return std::move(writer).finish(prefix);
}

}  // namespace tidewell
