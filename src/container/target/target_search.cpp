#include "src/container/target/target_search.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <tuple>
#include <string>
#include <utility>

#include "src/buffer/write/analysis.hpp"
#include "src/common/code_table.hpp"
#include "src/buffer/band_sizes.hpp"
#include "src/buffer/write/compressor.hpp"
#include "src/buffer/write/payload_encode.hpp"
#include "src/buffer/write/quantiser.hpp"
#include "src/buffer/read/reconstruct.hpp"

namespace tidewell::container {
namespace {

// Error and size change smoothly with log(multiplier), and a model of both from the coefficient
// magnitudes costs nothing to evaluate at any multiplier. Each real measurement (a trial
// reconstruction, or an entropy coding) calibrates the model by a factor; the next multiplier
// is where the calibrated model meets kAim of the limit, so that it lands in the accepted band
// [kAccept, 1] of the limit. A bracket of measured multipliers keeps the steps safe.
constexpr double kAim = 0.95;
constexpr double kAccept = 0.85;
constexpr int kMaxTrials = 10;
// Entropy codings are the dearest step, so the size target accepts a wider band and aims at its
// middle.
constexpr double kAcceptSize = 0.85;
constexpr double kAimSize = 0.9;
constexpr int kMaxCodings = 5;
// Every chunk may spend this many payload bytes whatever its rate: the coders' own framing takes
// up to about a dozen, so a short last chunk of a row can still meet a low rate.
constexpr double kMinPayloadBudget = 16;
// The size model is calibrated on the coding of one coefficient block in kSampleStride, when the
// chunk is long enough for such a sample to speak for it.
constexpr size_t kSampleBlock = 1024;
constexpr size_t kSampleStride = 8;
constexpr size_t kMinSampledCoefficients = 64 * 1024;
using Bands = BandList;

std::string text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

std::string target_name(TargetKind kind) { return std::string(row_of(kTargets, kind)->name); }

// Calls f(i) for every sample outside the gaps.
template <class F>
void for_each_finite(size_t n, std::span<const GapRun> gaps, F f) {
  size_t i = 0;
  for (const GapRun& g : gaps) {
    for (; i < g.start; ++i) f(i);
    i = g.start + g.length;
  }
  for (; i < n; ++i) f(i);
}

struct Chunk {
  std::span<const double> reference;
  std::span<const GapRun> gaps;
  const CompressionOptions& options;
  uint8_t levels;
  BandSizes sizes;
  Analysis analysis;
  uint64_t finite;      // samples outside the gaps
  float coarsest;       // every coefficient rounds to zero below this multiplier
  float finest;         // no coefficient saturates up to this multiplier
  // Every trial's band list, back to back, and what rebuilds it: the same lengths each time, so
  // only the first trial allocates.
  mutable std::vector<int16_t> flat;
  mutable ReconstructBuffers rebuilt;
};

// The largest coefficient magnitude fixes the multiplier range worth searching; a flat chunk
// (all coefficients zero) gives the same at every multiplier.
std::optional<std::pair<float, float>> multiplier_range(const Analysis& a) {
  float largest = 0;
  for (const float v : a.packed) largest = std::max(largest, std::abs(v));
  if (!(largest > 0)) return std::nullopt;
  const float finest = std::min(32767.0f / largest, std::numeric_limits<float>::max());
  return std::pair{std::max(0.49f / largest, std::numeric_limits<float>::min()), finest};
}

// A reader's failure met while writing: the writer made the bands, so only memory can be short.
Error written_side(const TidewellError& error) {
  return {error.fault() == Fault::OutOfMemory ? Fault::OutOfMemory : Fault::Internal, error.message()};
}

Outcome<Bands> bands_at(const Chunk& c, float q) {
  auto bands = quantise_bands(c.analysis, q, c.options.scale, c.options.cutoff);
  if (!bands) return std::unexpected(bands.error().error());
  return std::move(*bands);
}

// ---- the model ---------------------------------------------------------------------------

// Coefficient magnitudes by octave eighths (the float's exponent and top three mantissa bits),
// per band, so that error and size at any multiplier are estimated without the coefficients.
class Model {
 public:
  explicit Model(const Chunk& c) : samples_(static_cast<double>(c.reference.size())) {
    const auto add = [&](std::span<const float> values, uint16_t threshold) {
      std::vector<uint32_t> counts(kBins);
      for (const float v : values) ++counts[(std::bit_cast<uint32_t>(v) & 0x7FFFFFFFu) >> 20];
      Band band{{}, values.size(), std::max<uint16_t>(threshold, 1)};
      // Bin 0 holds zeros and subnormals: they quantise to zero at any multiplier worth trying.
      // The bins from kFiniteBins up hold infinities and NaN, which a finite signal never yields.
      for (uint32_t bin = 1; bin < kFiniteBins; ++bin) {
        const double low = edge(bin), high = edge(bin + 1);
        if (counts[bin]) band.bins.push_back({std::sqrt(low * high), low, high, counts[bin]});
      }
      bands_.push_back(std::move(band));
    };
    add(c.analysis.approx(), 0);
    const uint16_t threshold = dead_zone_threshold(c.options.scale, c.options.cutoff);
    for (size_t level = 1; level <= c.analysis.lengths.size(); ++level) add(c.analysis.detail(level), threshold);
  }

  // The RMS error in the normalised signal: a coefficient that the dead zone or rounding zeroes
  // loses itself, the others a uniform rounding error.
  double error(float q) const {
    double energy = 0;
    const double rounding = 1.0 / (12.0 * double{q} * q);
    for (const Band& band : bands_) {
      for (const Bin& bin : band.bins) {
        const double kept = bin.count * kept_share(bin, band, q);
        energy += kept * rounding + (bin.count - kept) * bin.value * bin.value;
      }
    }
    return std::sqrt(energy / samples_);
  }

  // Bytes of a coded band list: the zero flags at their entropy, and for every non-zero
  // coefficient its sign, its magnitude's bits and about one more for the magnitude's length.
  double bytes(float q) const {
    double bits = 0;
    for (const Band& band : bands_) {
      double nonzero = 0;
      for (const Bin& bin : band.bins) {
        const double kept = bin.count * kept_share(bin, band, q);
        nonzero += kept;
        bits += kept * (2.0 + std::log2(std::max(1.0, bin.value * q)));
      }
      const double n = static_cast<double>(band.size), p = nonzero / n;
      if (p > 0 && p < 1) bits += n * (-p * std::log2(p) - (1 - p) * std::log2(1 - p));
    }
    return bits / 8;
  }

 private:
  static constexpr uint32_t kBins = 2048;
  static constexpr uint32_t kFiniteBins = 0x7F800000u >> 20;
  // Magnitudes are taken as spread evenly over log(value) inside a bin, so that the model moves
  // smoothly with q instead of in steps of a bin.
  struct Bin {
    double value;  // the middle
    double low, high;
    uint32_t count;
  };
  struct Band {
    std::vector<Bin> bins;
    size_t size;
    uint16_t smallest_kept;  // the dead zone, at least 1 (rounding to zero)
  };
  static double edge(uint32_t bin) { return std::bit_cast<float>(bin << 20); }

  // The share of a bin's coefficients that quantise to at least the band's smallest kept value.
  static double kept_share(const Bin& bin, const Band& band, float q) {
    const double least = (band.smallest_kept - 0.5) / q;  // rounding half away from zero
    if (least <= bin.low) return 1;
    if (least >= bin.high) return 0;
    return std::log(bin.high / least) / std::log(bin.high / bin.low);
  }

  double samples_;
  std::vector<Band> bands_;
};

// Where a calibrated model meets `goal` inside [lo, hi], by bisection on log q: the largest q
// whose value fits for a rising model (size), the smallest for a falling one (error).
float solve(float lo, float hi, bool rising, double goal, const std::function<double(float)>& model) {
  if (model(rising ? hi : lo) <= goal) return rising ? hi : lo;
  double a = lo, b = hi;
  for (int i = 0; i < 40 && b / a > 1.0001; ++i) {
    const double m = std::sqrt(a * b);
    const bool fits = model(static_cast<float>(m)) <= goal;
    (fits == rising ? a : b) = m;
  }
  return static_cast<float>(rising ? a : b);
}

// Keeps the next multiplier strictly inside what the measurements bracket.
float inside(double next, float lo, float hi) {
  if (next > lo && next < hi) return static_cast<float>(next);
  return static_cast<float>(std::sqrt(double{lo} * hi));
}

// ---- error targets -------------------------------------------------------------------------

struct Trial {
  Bands bands;
  double error;  // in signal units: the largest or the RMS error outside the gaps
};

Outcome<Trial> trial(const Chunk& c, float q, TargetKind kind, TargetCoding& out) {
  ++out.trials;
  auto bands = bands_at(c, q);
  if (!bands) return std::unexpected(bands.error());
  c.flat.clear();
  for (const auto& band : *bands) c.flat.insert(c.flat.end(), band.begin(), band.end());
  const size_t n = c.reference.size();
  auto decoded = reconstruct(c.flat, c.sizes, c.options.method, q, c.analysis.normalisation,
                             static_cast<uint32_t>(n), c.rebuilt);
  if (!decoded) return std::unexpected(written_side(decoded.error()));
  double max_abs = 0, sum_sq = 0;
  for_each_finite(n, c.gaps, [&](size_t i) {
    const double e = static_cast<double>((*decoded)[i]) - c.reference[i];
    max_abs = std::max(max_abs, std::abs(e));
    sum_sq += e * e;
  });
  const double error = kind == TargetKind::MaxError ? max_abs : std::sqrt(sum_sq / static_cast<double>(c.finite));
  return Trial{std::move(*bands), error};
}

// The RMS deviation from the mean outside the gaps, for the SNR target.
double signal_rms(const Chunk& c) {
  double sum = 0, sum_sq = 0;
  for_each_finite(c.reference.size(), c.gaps, [&](size_t i) { sum += c.reference[i]; });
  const double mean = sum / static_cast<double>(c.finite);
  for_each_finite(c.reference.size(), c.gaps,
                  [&](size_t i) { sum_sq += (c.reference[i] - mean) * (c.reference[i] - mean); });
  return std::sqrt(sum_sq / static_cast<double>(c.finite));
}

std::string out_of_reach(const Target& target, double reachable, double rms) {
  const std::string what = std::string(target_name(target.kind)) + "=" + text(target.value) +
                           " is out of reach for this chunk: the finest coding reaches ";
  const std::string why = " (16-bit coefficients and float32 samples bound the precision)";
  if (target.kind == TargetKind::SnrDb) return what + text(20 * std::log10(rms / reachable)) + " dB" + why;
  return what + text(reachable) + why;
}

struct Choice {
  float q;
  Bands bands;
};

Outcome<Choice> search_error(const Chunk& c, const Model& model, const Target& target, TargetCoding& out) {
  double limit = target.value;
  double rms = 0;
  if (target.kind == TargetKind::SnrDb) {
    rms = signal_rms(c);
    // A chunk without variation has no signal power to compare with; it is coded flat.
    if (rms == 0) {
      auto bands = bands_at(c, c.finest);
      if (!bands) return std::unexpected(bands.error());
      return Choice{c.finest, std::move(*bands)};
    }
    limit = rms * std::pow(10.0, -target.value / 20);
  }
  // The model gives the RMS error of the normalised signal; the largest error is typically
  // about five times the RMS one.
  const Normalisation& norm = c.analysis.normalisation;
  double ratio = (static_cast<double>(norm.max) - norm.min) * (target.kind == TargetKind::MaxError ? 5 : 1);
  const auto predicted = [&](float q) { return ratio * model.error(q); };
  float q = solve(c.coarsest, c.finest, false, kAim * limit, predicted);

  float met_q = std::numeric_limits<float>::infinity(), failed_q = 0;
  std::optional<Choice> best;
  std::optional<Trial> finest;  // tried and short of the limit
  for (int t = 0; t < kMaxTrials; ++t) {
    auto tried = trial(c, q, target.kind, out);
    if (!tried) return std::unexpected(tried.error());
    const double e = tried->error;
    if (e <= limit) {
      if (q < met_q) met_q = q, best = Choice{q, std::move(tried->bands)};
      if (e >= kAccept * limit || e == 0) break;
    } else {
      failed_q = std::max(failed_q, q);
      if (q == c.finest) {
        finest = std::move(*tried);
        break;
      }
    }
    const double model_error = model.error(q);
    if (e > 0 && model_error > 0) ratio = e / model_error;
    const float next = inside(solve(c.coarsest, c.finest, false, kAim * limit, predicted), failed_q,
                              std::min(met_q, std::nextafter(c.finest, std::numeric_limits<float>::infinity())));
    if (next == q || next <= failed_q || next >= met_q) break;  // the bracket is closed
    q = next;
  }
  if (best) return std::move(*best);
  if (!finest) {
    auto tried = trial(c, c.finest, target.kind, out);
    if (!tried) return std::unexpected(tried.error());
    finest = std::move(*tried);
  }
  if (finest->error <= limit) return Choice{c.finest, std::move(finest->bands)};
  return failure(Fault::OutOfReach, out_of_reach(target, finest->error, rms));
}

// ---- the size target -----------------------------------------------------------------------

struct Coding {
  float q;
  std::vector<uint8_t> payload;
  Coder coder;
};

Outcome<Coding> code(Bands bands, float q, const CompressionOptions& options, TargetCoding& out) {
  ++out.codings;
  auto coded = encode_payload(std::move(bands), options.coder);
  if (!coded) return std::unexpected(coded.error().error());
  return Coding{q, std::move(coded->bytes), coded->coder};
}

Outcome<Coding> code_at(const Chunk& c, float q, TargetCoding& out) {
  auto bands = bands_at(c, q);
  if (!bands) return std::unexpected(bands.error());
  return code(std::move(*bands), q, c.options, out);
}

// The blocks of every band whose index modulo kSampleStride is in `phases`.
Bands sample_of(const Bands& bands, std::initializer_list<size_t> phases) {
  Bands sample;
  for (const auto& band : bands) {
    sample.emplace_back();
    for (size_t block = 0; block * kSampleBlock < band.size(); ++block) {
      if (std::find(phases.begin(), phases.end(), block % kSampleStride) == phases.end()) continue;
      const size_t start = block * kSampleBlock, end = std::min(band.size(), start + kSampleBlock);
      sample.back().insert(sample.back().end(), band.begin() + static_cast<ptrdiff_t>(start),
                           band.begin() + static_cast<ptrdiff_t>(end));
    }
  }
  return sample;
}

// The payload size of the whole band list at q, from codings of two samples: one block in
// kSampleStride, and two. An adaptive coder pays a learning cost once per context, which a
// single sample would count kSampleStride times over; the pair separates it from the cost per
// coefficient (size = learning + share × per-coefficient cost).
Outcome<double> sampled_bytes(const Chunk& c, float q) {
  const auto bands = bands_at(c, q);
  if (!bands) return std::unexpected(bands.error());
  auto one = encode_payload(sample_of(*bands, {0}), c.options.coder);
  auto two = one ? encode_payload(sample_of(*bands, {0, kSampleStride / 2}), c.options.coder) : std::move(one);
  if (!two) return std::unexpected(two.error().error());
  const double a = static_cast<double>(one->bytes.size()), ab = static_cast<double>(two->bytes.size());
  const double per_share = ab - a;  // the cost of one kSampleStride-th of the coefficients
  return std::max(ab, (2 * a - ab) + per_share * kSampleStride);
}

std::string size_out_of_reach(const Target& target, double bytes, size_t n) {
  return "bits_per_sample=" + text(target.value) + " is out of reach for this chunk: its coarsest coding takes " +
         text(bytes * 8 / static_cast<double>(n)) + " bits per sample";
}

Outcome<Coding> search_size(const Chunk& c, const Model& model, const Target& target, OutOfReach reach,
                           TargetCoding& out) {
  const double budget = std::max(kMinPayloadBudget, target.value * static_cast<double>(c.reference.size()) / 8);
  double ratio = 1;
  const auto predicted = [&](float q) { return ratio * model.bytes(q); };
  float lo = c.coarsest, hi = c.finest;  // lo is known to fit once met, hi known to overflow once failed
  float q = solve(lo, hi, true, kAimSize * budget, predicted);
  size_t coefficients = 0;
  for (const auto& lengths : c.analysis.lengths) coefficients += lengths.detail;
  if (coefficients >= kMinSampledCoefficients) {
    auto sampled = sampled_bytes(c, q);
    if (!sampled) return std::unexpected(sampled.error());
    const double estimate = model.bytes(q);
    if (estimate > 0) ratio = *sampled / estimate;
    q = solve(lo, hi, true, kAimSize * budget, predicted);
  }
  std::optional<Coding> best;
  for (int k = 0; k < kMaxCodings; ++k) {
    auto coded = code_at(c, q, out);
    if (!coded) return coded;
    const double size = static_cast<double>(coded->payload.size());
    if (size <= budget) {
      const bool close = size >= kAcceptSize * budget || q == c.finest;
      best = std::move(*coded);
      if (close) break;
      lo = q;
    } else {
      if (q == c.coarsest) {
        if (reach == OutOfReach::Closest) return coded;
        return failure(Fault::OutOfReach, size_out_of_reach(target, size, c.reference.size()));
      }
      hi = q;
    }
    const double estimate = model.bytes(q);
    if (estimate > 0) ratio = size / estimate;
    const float next = inside(solve(c.coarsest, c.finest, true, kAimSize * budget, predicted), lo, hi);
    if (next <= lo && best) break;
    q = next;
  }
  if (best) return std::move(*best);
  // The model kept overshooting: the coarsest coding decides whether the target is reachable.
  auto coarsest = code_at(c, c.coarsest, out);
  if (!coarsest) return coarsest;
  if (static_cast<double>(coarsest->payload.size()) <= budget || reach == OutOfReach::Closest) return coarsest;
  return failure(Fault::OutOfReach, size_out_of_reach(target, static_cast<double>(coarsest->payload.size()), c.reference.size()));
}

}  // namespace

Outcome<TargetCoding> encode_to_target(std::span<const float> samples, std::span<const double> reference,
                                      std::span<const GapRun> gaps, const CompressionOptions& options,
                                      const Target& target, OutOfReach reach) {
  const size_t n = samples.size();
  const uint8_t levels = pick_levels(n, options.method);
  auto analysis = analyse(samples.data(), n, options.method, levels);
  if (!analysis) return std::unexpected(analysis.error().error());
  Chunk c{reference, gaps, options, levels, derive_band_sizes(options.method, n, levels), std::move(*analysis),
          n - gap_samples(gaps), 0, 0, {}, {}};
  const auto range = multiplier_range(c.analysis);
  const float usual = options.quant_multiplier.value_or(default_multiplier(options.scale));
  std::tie(c.coarsest, c.finest) = range.value_or(std::pair{usual, usual});

  TargetCoding out;
  Outcome<Coding> chosen = failure(Fault::Internal, "no coding chosen");
  if (c.finite == 0) {
    // Nothing but gaps: every sample comes back from the gap record, at any multiplier.
    chosen = code_at(c, c.coarsest, out);
  } else if (target.kind == TargetKind::BitsPerSample) {
    chosen = search_size(c, Model(c), target, reach, out);
  } else {
    auto choice = search_error(c, Model(c), target, out);
    if (!choice) return std::unexpected(choice.error());
    chosen = code(std::move(choice->bands), choice->q, options, out);
  }
  if (!chosen) return std::unexpected(chosen.error());
  const CoreResult core{std::move(chosen->payload), c.analysis.normalisation, chosen->q, options.scale,
                        chosen->coder};
  auto buffer = assemble(core, options.method, levels, n);
  if (!buffer) return std::unexpected(buffer.error().error());
  out.buffer = std::move(*buffer);
  return out;
}

}  // namespace tidewell::container
