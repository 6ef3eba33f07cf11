// The speed of light of the binary rANS core: the bare dependency chain of one decision with the
// modelling taken away, so that the entropy benchmark's figures can be read as a fraction of it.
// Decode: mask, compare, select, multiply-add, renormalise. Encode: renormalise, reciprocal
// division, multiply-add. Each decision's probability comes from a plain array (no contexts, no
// adaptation); the decisions are skewed like the context model's (about 0.6 bit each), so that
// renormalisation is as frequent as in a real block.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "src/bin_rans_decode.hpp"
#include "src/bin_rans_encode.hpp"
#include "src/byte_io.hpp"

namespace tidewell {
namespace {

constexpr size_t kDecisions = size_t{1} << 22;

struct Decisions {
  std::vector<uint16_t> probs;  // probability of bit 0, 12 bits
  std::vector<uint8_t> bits;
  std::vector<uint8_t> block;  // the coded decisions: state, then words in decoding order

  Decisions() : probs(kDecisions), bits(kDecisions) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (size_t i = 0; i < kDecisions; ++i) {
      // Two in three decisions are nearly certain (quiet zero flags, high magnitude bits), the
      // rest close to even (signs, low magnitude bits).
      const double p0 = i % 3 != 0 ? 0.97 : 0.35 + 0.3 * uniform(rng);
      probs[i] = static_cast<uint16_t>(p0 * kProbOne);
      bits[i] = uniform(rng) >= p0;
    }
    block = encode(probs, bits);
  }

  // The encoder's chain, last decision first, into `words` (one slot per decision): the words
  // fill it from the top down, so they end up in decoding order. Returns the final state and the
  // index of the first word.
  static std::pair<uint32_t, size_t> code(const std::vector<uint16_t>& probs, const std::vector<uint8_t>& bits,
                                          std::vector<uint16_t>& words) {
    size_t first = words.size();
    uint32_t x = kStateLow;
    for (size_t i = probs.size(); i-- > 0;) {
      const uint32_t p = probs[i];
      const uint32_t f = bits[i] ? kProbOne - p : p;
      const uint32_t s = bits[i] ? p : 0;
      if (x >= (f << 20)) {
        words[--first] = static_cast<uint16_t>(x);
        x >>= 16;
      }
      x += s + divide_by_freq(x, f) * (kProbOne - f);
    }
    return {x, first};
  }

  static std::vector<uint8_t> encode(const std::vector<uint16_t>& probs, const std::vector<uint8_t>& bits) {
    std::vector<uint16_t> words(probs.size());
    const auto [x, first] = code(probs, bits, words);
    std::vector<uint8_t> out(kStateBytes + kWordBytes * (words.size() - first));
    store_le32(out.data(), x);
    for (size_t i = first; i < words.size(); ++i) {
      store_le16(out.data() + kStateBytes + kWordBytes * (i - first), words[i]);
    }
    return out;
  }
};

const Decisions& decisions() {
  static const Decisions d;
  return d;
}

void report(benchmark::State& state, const Decisions& d) {
  state.counters["decisions/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kDecisions,
                                                     benchmark::Counter::kIsRate);
  state.counters["bits/decision"] = 8.0 * static_cast<double>(d.block.size()) / kDecisions;
}

void BM_SpeedOfLightDecode(benchmark::State& state) {
  const Decisions& d = decisions();
  for (auto _ : state) {
    // The codec's own decision, fed probabilities from the array instead of a model.
    BinDec dec(d.block, 1);
    BinDec::Run run = dec.run();
    uint32_t ones = 0;
    for (size_t i = 0; i < kDecisions; ++i) ones += run.decide(d.probs[i]);
    benchmark::DoNotOptimize(ones);
  }
  report(state, d);
}

void BM_SpeedOfLightEncode(benchmark::State& state) {
  const Decisions& d = decisions();
  std::vector<uint16_t> words(kDecisions);
  for (auto _ : state) {
    const auto coded = Decisions::code(d.probs, d.bits, words);
    benchmark::DoNotOptimize(coded);
  }
  report(state, d);
}

BENCHMARK(BM_SpeedOfLightDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeedOfLightEncode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tidewell

BENCHMARK_MAIN();
