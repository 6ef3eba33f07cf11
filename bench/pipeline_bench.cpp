// Where the time of compress and decompress goes: each pipeline stage on its own, and the whole
// call, on a random walk at default options (CDF 9/7, scale 11, low dead zone, the context model).
// A stage's share is its time over the whole call's at the same length.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>

#include "bench/signal.hpp"
#include "src/engines/wavelet/buffer/write/analysis.hpp"
#include "src/engines/wavelet/buffer/band_sizes.hpp"
#include "src/engines/wavelet/buffer/write/compressor.hpp"
#include "src/engines/wavelet/buffer/read/decompressor.hpp"
#include "src/engines/wavelet/buffer/read/payload_decode.hpp"
#include "src/engines/wavelet/buffer/write/payload_encode.hpp"
#include "src/engines/wavelet/buffer/write/quantiser.hpp"
#include "src/engines/wavelet/buffer/read/reconstruct.hpp"

namespace tidewell {
namespace {

constexpr uint8_t kScale = 11;
// One multiplier is shared by quantisation and reconstruction, so BM_Reconstruct undoes the same
// step that BM_QuantiseBands applied.
constexpr float kMultiplier = default_multiplier(kScale);

// Unwraps the result and aborts on any error. A failing stage must not be timed as if it were a
// fast success.
template <class T>
T must(std::expected<T, BufferError>&& result) {
  if (!result) std::abort();
  return std::move(*result);
}

// Fields initialise in declaration order: n from the constructor, then signal from n, levels,
// analysis from signal, bands from analysis, buffer, and sizes from levels. Moving n below a field
// that reads it would read it uninitialised.
struct Case {
  size_t n;
  std::vector<float> signal = bench::random_walk(n);
  uint8_t levels = pick_levels(n, Method::Cdf97);
  Analysis analysis = must(analyse(signal.data(), n, Method::Cdf97, levels));
  BandList bands = must(quantise_bands(analysis, kMultiplier, kScale, Cutoff::Low));
  std::vector<uint8_t> buffer = must(compress(signal.data(), n, CompressionOptions{}));
  // The band sizes are derived from the levels chosen here. The decode benchmarks apply them to
  // the payload that compress produced, so the two must agree.
  BandSizes sizes = derive_band_sizes(Method::Cdf97, n, levels);

  explicit Case(size_t samples) : n(samples) {}

  // The payload is the compressed buffer minus its first kHeaderSize bytes.
  std::span<const uint8_t> payload() const { return std::span(buffer).subspan(kHeaderSize); }
};

const Case& case_of(benchmark::State& state) {
  // There is one Case per length, built on the first benchmark that asks for it and reused by
  // every stage after that. std::map nodes do not move, so references already returned stay valid
  // after later inserts.
  static std::map<size_t, Case> cases;
  const auto n = static_cast<size_t>(state.range(0));
  // try_emplace constructs Case(n) only when n is absent.
  return cases.try_emplace(n, n).first->second;
}

void per_sample(benchmark::State& state, const Case& c) {
  // Four bytes per float32 sample: at 1 << 20 samples that is 4 MiB per iteration, so stages at
  // the same length compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(4 * c.n));
}

void BM_Compress(benchmark::State& state) {
  const Case& c = case_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(must(compress(c.signal.data(), c.n, CompressionOptions{})));
  per_sample(state, c);
}

void BM_Analyse(benchmark::State& state) {
  const Case& c = case_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(must(analyse(c.signal.data(), c.n, Method::Cdf97, c.levels)));
  per_sample(state, c);
}

void BM_QuantiseBands(benchmark::State& state) {
  const Case& c = case_of(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(must(quantise_bands(c.analysis, kMultiplier, kScale, Cutoff::Low)));
  }
  per_sample(state, c);
}

void BM_EncodePayload(benchmark::State& state) {
  const Case& c = case_of(state);
  for (auto _ : state) {
    // encode_payload consumes its bands, so each iteration needs a fresh copy. Timing is paused
    // while the copy is made so that it is not measured.
    state.PauseTiming();
    BandList bands = c.bands;
    state.ResumeTiming();
    benchmark::DoNotOptimize(must(encode_payload(std::move(bands), Coder::CModel)));
  }
  per_sample(state, c);
}

void BM_Decompress(benchmark::State& state) {
  const Case& c = case_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(must(decompress(c.buffer)));
  per_sample(state, c);
}

void BM_DecodePayload(benchmark::State& state) {
  const Case& c = case_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(must(decode_payload(c.payload(), Coder::CModel, c.sizes)));
  per_sample(state, c);
}

void BM_Reconstruct(benchmark::State& state) {
  const Case& c = case_of(state);
  // Decoding happens once, before the loop. reconstruct takes its input by move, so each iteration
  // copies it with timing paused.
  const auto flat = must(decode_payload(c.payload(), Coder::CModel, c.sizes));
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = flat;
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        must(reconstruct(std::move(copy), c.sizes, Method::Cdf97, kMultiplier, Normalisation{0, 1, 0}, c.n)));
  }
  per_sample(state, c);
}

// Each stage runs at 1,048,576 and 4,194,304 samples.
#define PIPELINE_BENCH(name) BENCHMARK(name)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond)
PIPELINE_BENCH(BM_Compress);
PIPELINE_BENCH(BM_Analyse);
PIPELINE_BENCH(BM_QuantiseBands);
PIPELINE_BENCH(BM_EncodePayload);
PIPELINE_BENCH(BM_Decompress);
PIPELINE_BENCH(BM_DecodePayload);
PIPELINE_BENCH(BM_Reconstruct);

}  // namespace
}  // namespace tidewell

BENCHMARK_MAIN();
