// Throughput of the two entropy coders on the band list the pipeline makes of a realistic signal:
// a 1M-sample random walk through compress's own stages (normalisation, CDF 9/7 over the level
// count the codec picks, quantisation at multiplier 2048, scale 11, with the low dead zone).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "bench/signal.hpp"
#include "src/engines/wavelet/buffer/write/analysis.hpp"
#include "src/engines/wavelet/coders/arans/arans_decode.hpp"
#include "src/engines/wavelet/coders/arans/arans_encode.hpp"
#include "src/engines/wavelet/coders/cmodel/cmodel_decode.hpp"
#include "src/engines/wavelet/coders/cmodel/cmodel_encode.hpp"
#include "src/engines/wavelet/buffer/write/quantiser.hpp"

namespace tidewell {
namespace {

// 1 << 20 is 1,048,576 samples; this count also feeds pick_levels, so the band layout follows from
// it.
constexpr size_t kSamples = 1 << 20;
constexpr uint8_t kScale = 11;

// The band list exactly as compress makes it: the pipeline's own analysis and quantiser.
BandList make_bands() {
  const std::vector<float> signal = bench::random_walk(kSamples);
  const auto analysis = analyse(signal.data(), signal.size(), Method::Cdf97, pick_levels(kSamples, Method::Cdf97));
  // A failed analysis or quantisation aborts instead of handing the benchmarks an empty corpus
  // whose timings would mean nothing.
  if (!analysis) std::abort();
  auto bands = quantise_bands(*analysis, default_multiplier(kScale), kScale, Cutoff::Low);
  if (!bands) std::abort();
  return std::move(*bands);
}

// Members initialise in declaration order: bands is built first, then views borrows spans over it.
// Each view points into bands, so bands must stay alive and unmodified for as long as the views
// are used.
struct Corpus {
  BandList bands = make_bands();
  std::vector<std::span<const int16_t>> views{bands.begin(), bands.end()};
  std::vector<size_t> lengths;
  std::vector<uint8_t> le_bytes;  // the arans coder's input: all coefficients, little-endian
  size_t cmodel_decisions = 0;

  Corpus() {
    for (const auto& band : bands) {
      lengths.push_back(band.size());
      const auto nonzero = std::count_if(band.begin(), band.end(), [](int16_t c) { return c != 0; });
      // Each coefficient counts one decision, and each nonzero coefficient counts 1 +
      // band_width(band) more. For example, a band of 100 coefficients with 10 nonzero and a width
      // of 5 counts 100 + 10 * 6 = 160.
      cmodel_decisions += band.size() + static_cast<size_t>(nonzero) * (1 + band_width(band));
      const size_t at = le_bytes.size();
      // The buffer grows by two bytes per int16 coefficient. The band is copied at the old end
      // `at`, so the bands follow each other in list order.
      le_bytes.resize(at + 2 * band.size());
      std::memcpy(le_bytes.data() + at, band.data(), 2 * band.size());
    }
  }
};

// A function-local static is built on first use and shared by all four benchmarks, so its
// construction cost stays outside every timed loop.
const Corpus& corpus() {
  static const Corpus c;
  return c;
}

// The library turns the kIsRate counter into decisions per second of measured time. The ratio
// divides raw by coded bytes: 2,097,152 raw over 524,288 coded gives 4. Bytes processed always
// counts the raw input, so encode and decode rates share one basis.
void report(benchmark::State& state, size_t decisions, size_t bytes, size_t coded) {
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["decisions/s"] = benchmark::Counter(iterations * static_cast<double>(decisions),
                                                     benchmark::Counter::kIsRate);
  state.counters["ratio"] = static_cast<double>(bytes) / static_cast<double>(coded);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_EncodeCoeffs(benchmark::State& state) {
  const Corpus& c = corpus();
  size_t coded = 0;
  for (auto _ : state) {
    const auto stream = encode_coeffs(c.views);
    // The coded size kept is the one from the last iteration.
    coded = stream.size();
    benchmark::DoNotOptimize(stream.data());
  }
  report(state, c.cmodel_decisions, c.le_bytes.size(), coded);
}

void BM_DecodeCoeffs(benchmark::State& state) {
  const Corpus& c = corpus();
  const auto stream = encode_coeffs(c.views);
  // The round trip is checked once, outside the timed loop. When it fails, SkipWithError is set
  // before the loop starts, so no iterations run.
  if (const auto bands = decode_coeffs(stream, c.lengths); !bands || *bands != c.bands) {
    state.SkipWithError("decode_coeffs did not round-trip");
  }
  for (auto _ : state) benchmark::DoNotOptimize(decode_coeffs(stream, c.lengths));
  report(state, c.cmodel_decisions, c.le_bytes.size(), stream.size());
}

void BM_EncodeStream(benchmark::State& state) {
  const Corpus& c = corpus();
  size_t coded = 0;
  for (auto _ : state) {
    const auto stream = encode_stream(c.le_bytes);
    coded = stream.size();
    benchmark::DoNotOptimize(stream.data());
  }
  // The byte coder is credited with one decision per input bit: 2,097,152 bytes give 16,777,216
  // decisions.
  report(state, 8 * c.le_bytes.size(), c.le_bytes.size(), coded);
}

void BM_DecodeStream(benchmark::State& state) {
  const Corpus& c = corpus();
  const auto stream = encode_stream(c.le_bytes);
  if (const auto bytes = decode_stream(stream); !bytes || *bytes != c.le_bytes) {
    state.SkipWithError("decode_stream did not round-trip");
  }
  for (auto _ : state) benchmark::DoNotOptimize(decode_stream(stream));
  report(state, 8 * c.le_bytes.size(), c.le_bytes.size(), stream.size());
}

BENCHMARK(BM_EncodeCoeffs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCoeffs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeStream)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tidewell

BENCHMARK_MAIN();
