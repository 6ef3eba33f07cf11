// Throughput of the two entropy coders on the band list the pipeline makes of a realistic signal:
// a 1M-sample random walk, normalised, CDF 9/7 over the level count the codec picks, quantised at
// multiplier 2048 (scale 11) with the low dead zone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "src/arans.hpp"
#include "src/cmodel.hpp"
#include "src/options.hpp"
#include "src/wavelet_stage.hpp"

namespace tidewell {
namespace {

constexpr size_t kSamples = 1 << 20;
constexpr uint8_t kScale = 11;

std::vector<std::vector<int16_t>> make_bands() {
  std::mt19937 rng(42);
  std::normal_distribution<float> step(0.0f, 1.0f);
  std::vector<float> signal(kSamples);
  float x = 0.0f;
  for (float& s : signal) s = x += step(rng);
  const auto [lo, hi] = std::minmax_element(signal.begin(), signal.end());
  const float min = *lo;
  const float range = *hi - *lo;
  double sum = 0;
  for (float& s : signal) sum += s = (s - min) / range;
  const float mean = static_cast<float>(sum / kSamples);
  for (float& s : signal) s -= mean;

  const wavelet::Transform transform(family_of(kCdf97));
  const auto levels = transform.forward(signal, pick_levels(kSamples, kCdf97));
  if (!levels) std::abort();
  const float multiplier = default_multiplier(kScale);
  std::vector<std::vector<int16_t>> bands;
  const auto add = [&](std::span<const float> values) {
    bands.emplace_back(values.size());
    quantise(values, multiplier, bands.back().data());
  };
  add(levels->back().approx);
  for (const auto& level : *levels) {
    add(level.detail);
    apply_dead_zone(bands.back(), dead_zone_threshold(kScale, kLow));
  }
  return bands;
}

struct Corpus {
  std::vector<std::vector<int16_t>> bands = make_bands();
  std::vector<std::span<const int16_t>> views{bands.begin(), bands.end()};
  std::vector<size_t> lengths;
  std::vector<uint8_t> le_bytes;  // the arans coder's input: all coefficients, little-endian
  size_t cmodel_decisions = 0;

  Corpus() {
    for (const auto& band : bands) {
      lengths.push_back(band.size());
      const auto nonzero = std::count_if(band.begin(), band.end(), [](int16_t c) { return c != 0; });
      cmodel_decisions += band.size() + static_cast<size_t>(nonzero) * (1 + band_width(band));
      const size_t at = le_bytes.size();
      le_bytes.resize(at + 2 * band.size());
      std::memcpy(le_bytes.data() + at, band.data(), 2 * band.size());
    }
  }
};

const Corpus& corpus() {
  static const Corpus c;
  return c;
}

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
    coded = stream.size();
    benchmark::DoNotOptimize(stream.data());
  }
  report(state, c.cmodel_decisions, c.le_bytes.size(), coded);
}

void BM_DecodeCoeffs(benchmark::State& state) {
  const Corpus& c = corpus();
  const auto stream = encode_coeffs(c.views);
  for (auto _ : state) {
    auto bands = decode_coeffs(stream, c.lengths);
    if (!bands || *bands != c.bands) state.SkipWithError("decode_coeffs did not round-trip");
    benchmark::DoNotOptimize(bands);
  }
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
  report(state, 8 * c.le_bytes.size(), c.le_bytes.size(), coded);
}

void BM_DecodeStream(benchmark::State& state) {
  const Corpus& c = corpus();
  const auto stream = encode_stream(c.le_bytes);
  for (auto _ : state) {
    auto bytes = decode_stream(stream);
    if (!bytes || *bytes != c.le_bytes) state.SkipWithError("decode_stream did not round-trip");
    benchmark::DoNotOptimize(bytes);
  }
  report(state, 8 * c.le_bytes.size(), c.le_bytes.size(), stream.size());
}

BENCHMARK(BM_EncodeCoeffs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCoeffs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeStream)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tidewell

BENCHMARK_MAIN();
