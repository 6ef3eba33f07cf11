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

#include "src/engines/wavelet/coders/bin_rans/bin_rans_decode.hpp"
#include "src/engines/wavelet/coders/bin_rans/bin_rans_encode.hpp"
#include "src/common/byte_io.hpp"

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
    block = encode();
  }

  // The decisions as the encoder's models hand them to the coder.
  std::vector<uint32_t> records() const {
    std::vector<uint32_t> out(kDecisions);
    for (size_t i = 0; i < kDecisions; ++i) out[i] = decision(probs[i], bits[i]);
    return out;
  }

  std::vector<uint8_t> encode() const { return code(records()); }

  // The codec's own coding pass, last decision first, on records no model had to write.
  static std::vector<uint8_t> code(const std::vector<uint32_t>& records) {
    RansWriter writer;
    RansWriter::Run run = writer.run(records.size());
    for (auto r = records.rbegin(); r != records.rend(); ++r) run.code(*r);
    writer.resume(run);
    return std::move(writer).finish({});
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
  const std::vector<uint32_t> records = d.records();
  for (auto _ : state) benchmark::DoNotOptimize(Decisions::code(records));
  report(state, d);
}

BENCHMARK(BM_SpeedOfLightDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeedOfLightEncode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tidewell

BENCHMARK_MAIN();
