#include "src/container/target_search.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <string>

#include "src/compressor.hpp"
#include "src/decompressor.hpp"
#include "src/wavelet_stage.hpp"

namespace tidewell::container {
namespace {

// The error and the size change smoothly with log(multiplier): error about as 1/q, size by about
// one bit per significant coefficient per doubling. A model step aims a little inside the limit
// so that it lands in the accepted band; a met trial closer to the limit than kAccept is kept.
constexpr double kAim = 0.96;
constexpr double kAccept = 0.88;
constexpr int kMaxTrials = 12;
// Every entropy coding costs about as much as the rest of a compression, so the size target takes
// a wider band, and starts from the share of the estimate the context model usually needs.
constexpr double kAcceptSize = 0.85;
constexpr double kCoderRatio = 0.9;
// Every chunk may spend this many payload bytes whatever its rate: the coders' own framing takes
// up to about a dozen, so a short last chunk of a row can still meet a low rate.
constexpr double kMinPayloadBudget = 16;
constexpr int kMaxCodings = 5;

using Bands = std::vector<std::vector<int16_t>>;

std::string text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

const char* target_name(TargetKind kind) {
  switch (kind) {
    case TargetKind::MaxError: return "max_error";
    case TargetKind::RmsError: return "rms_error";
    case TargetKind::SnrDb: return "snr_db";
    default: return "bits_per_sample";
  }
}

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
  Analysis analysis;
  uint64_t finite;      // samples outside the gaps
  float coarsest;       // every coefficient rounds to zero below this multiplier
  float finest;         // no coefficient saturates up to this multiplier
};

// The largest coefficient magnitude fixes the multiplier range worth searching; a flat chunk
// (all coefficients zero) gives the same at every multiplier.
std::optional<std::pair<float, float>> multiplier_range(const Analysis& a) {
  float largest = 0;
  const auto scan = [&](const std::vector<float>& band) {
    for (const float v : band) largest = std::max(largest, std::abs(v));
  };
  scan(a.levels.back().approx);
  for (const auto& level : a.levels) scan(level.detail);
  if (!(largest > 0)) return std::nullopt;
  const float finest = std::min(32767.0f / largest, std::numeric_limits<float>::max());
  return std::pair{std::max(0.49f / largest, std::numeric_limits<float>::min()), finest};
}

Bands bands_at(const Chunk& c, float q) { return quantise_bands(c.analysis.levels, q, c.options.scale, c.options.cutoff); }

// ---- error targets -------------------------------------------------------------------------

struct Trial {
  Bands bands;
  double error;  // in signal units: the largest or the RMS error outside the gaps
};

Result<Trial> trial(const Chunk& c, float q, TargetKind kind, TargetCoding& out) {
  ++out.trials;
  Bands bands = bands_at(c, q);
  const std::vector<std::span<const int16_t>> views(bands.begin(), bands.end());
  const size_t n = c.reference.size();
  auto decoded = reconstruct(views, c.options.method, static_cast<uint32_t>(n), c.analysis.min, c.analysis.max,
                             c.analysis.mean, q);
  if (!decoded) return fail(decoded.error().message());
  double max_abs = 0, sum_sq = 0;
  for_each_finite(n, c.gaps, [&](size_t i) {
    const double e = static_cast<double>((*decoded)[i]) - c.reference[i];
    max_abs = std::max(max_abs, std::abs(e));
    sum_sq += e * e;
  });
  const double error = kind == TargetKind::MaxError ? max_abs : std::sqrt(sum_sq / static_cast<double>(c.finite));
  return Trial{std::move(bands), error};
}

// The RMS deviation from the mean outside the gaps, for the SNR target.
double signal_rms(const Chunk& c) {
  double sum = 0, sum_sq = 0;
  for_each_finite(c.reference.size(), c.gaps, [&](size_t i) { sum += c.reference[i]; });
  const double mean = sum / static_cast<double>(c.finite);
  for_each_finite(c.reference.size(), c.gaps, [&](size_t i) { sum_sq += (c.reference[i] - mean) * (c.reference[i] - mean); });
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

Result<Choice> search_error(const Chunk& c, const Target& target, TargetCoding& out) {
  double limit = target.value;
  double rms = 0;
  if (target.kind == TargetKind::SnrDb) {
    rms = signal_rms(c);
    // A chunk without variation has no signal power to compare with; it is coded flat.
    if (rms == 0) return Choice{c.finest, bands_at(c, c.finest)};
    limit = rms * std::pow(10.0, -target.value / 20);
  }
  const double range = static_cast<double>(c.analysis.max) - c.analysis.min;
  // First guess from the quantisation step, range / q: on typical signals the largest error is
  // about 2.5 steps (several coefficients add up at the worst sample), the RMS error a quarter.
  const double guess = range / limit * (target.kind == TargetKind::MaxError ? 2.5 : 0.25);
  float q = static_cast<float>(std::clamp(guess, double{c.coarsest}, double{c.finest}));

  float met_q = std::numeric_limits<float>::infinity(), failed_q = 0;
  std::optional<Choice> best;
  double finest_error = -1;
  for (int t = 0; t < kMaxTrials; ++t) {
    auto tried = trial(c, q, target.kind, out);
    if (!tried) return std::unexpected(tried.error());
    const double e = tried->error;
    if (q == c.finest) finest_error = e;
    if (e <= limit) {
      if (q < met_q) met_q = q, best = Choice{q, std::move(tried->bands)};
      if (e >= kAccept * limit || e == 0) break;
    } else {
      failed_q = std::max(failed_q, q);
      if (q == c.finest) break;
    }
    double next = e > 0 ? q * e / (kAim * limit) : q * 0.5;
    next = std::clamp(next, double{c.coarsest}, double{c.finest});
    if (!(next > failed_q && next < met_q)) {
      // The model left the bracket: take its geometric middle, or widen the open side.
      next = std::isfinite(met_q) && failed_q > 0 ? std::sqrt(double{failed_q} * met_q)
             : std::isfinite(met_q)               ? met_q * 0.5
                                                  : std::min(double{failed_q} * 2, double{c.finest});
    }
    const float next_q = static_cast<float>(next);
    if (next_q == q || next_q <= failed_q || next_q >= met_q) break;  // the bracket is closed
    q = next_q;
  }
  if (best) return std::move(*best);
  if (finest_error < 0) {
    auto tried = trial(c, c.finest, target.kind, out);
    if (!tried) return std::unexpected(tried.error());
    if (tried->error <= limit) return Choice{c.finest, std::move(tried->bands)};
    finest_error = tried->error;
  }
  return fail(out_of_reach(target, finest_error, rms));
}

// ---- the size target -----------------------------------------------------------------------

// Coefficient magnitudes by octave eighths (the float's exponent and top three mantissa bits),
// per band, so that the size at any multiplier is estimated without touching the coefficients.
struct Spectrum {
  static constexpr size_t kBins = 2048;
  struct Band {
    std::vector<uint32_t> counts;
    size_t size;
    uint16_t threshold;  // the dead zone, for detail bands
  };
  std::vector<Band> bands;
};

Spectrum spectrum(const Chunk& c) {
  Spectrum s;
  const auto add = [&](const std::vector<float>& values, uint16_t threshold) {
    Spectrum::Band b{std::vector<uint32_t>(Spectrum::kBins), values.size(), threshold};
    for (const float v : values) ++b.counts[(std::bit_cast<uint32_t>(v) & 0x7FFFFFFFu) >> 20];
    s.bands.push_back(std::move(b));
  };
  add(c.analysis.levels.back().approx, 0);
  const uint16_t threshold = dead_zone_threshold(c.options.scale, c.options.cutoff);
  for (const auto& level : c.analysis.levels) add(level.detail, threshold);
  return s;
}

// Bits of a coded coefficient set: the zero flags at their entropy, and for every non-zero
// coefficient its sign, its magnitude's bits and about one more for the magnitude's length.
double estimate_bytes(const Spectrum& s, float q) {
  double bits = 0;
  for (const auto& band : s.bands) {
    double nonzero = 0, magnitude_bits = 0;
    for (size_t bin = 0; bin < Spectrum::kBins; ++bin) {
      if (band.counts[bin] == 0) continue;
      const float middle = std::bit_cast<float>(static_cast<uint32_t>(bin << 20 | 0x80000u));
      const double m = std::round(double{middle} * q);
      if (m < std::max(1.0, static_cast<double>(band.threshold))) continue;
      nonzero += band.counts[bin];
      magnitude_bits += band.counts[bin] * (2.0 + std::log2(m));
    }
    const double n = static_cast<double>(band.size), p = nonzero / n;
    if (p > 0 && p < 1) bits += n * (-p * std::log2(p) - (1 - p) * std::log2(1 - p));
    bits += magnitude_bits;
  }
  return bits / 8;
}

// The largest multiplier in [lo, hi] whose estimate, times `ratio`, fits `bytes`.
float largest_fitting(const Spectrum& s, float lo, float hi, double ratio, double bytes) {
  if (ratio * estimate_bytes(s, hi) <= bytes) return hi;
  double a = lo, b = hi;  // bisection on log q: the estimate is cheap
  for (int i = 0; i < 40; ++i) {
    const double m = std::sqrt(a * b);
    (ratio * estimate_bytes(s, static_cast<float>(m)) <= bytes ? a : b) = m;
  }
  return static_cast<float>(a);
}

struct Coding {
  float q;
  std::vector<uint8_t> payload;
  uint8_t coder;
};

Result<Coding> code(Bands bands, float q, const CompressionOptions& options, TargetCoding& out) {
  ++out.codings;
  auto coded = entropy_code(std::move(bands), options.coder);
  if (!coded) return fail(coded.error().message());
  return Coding{q, std::move(coded->payload), coded->coder};
}

Result<Coding> code_at(const Chunk& c, float q, TargetCoding& out) { return code(bands_at(c, q), q, c.options, out); }

std::string size_out_of_reach(const Target& target, double bytes, size_t n) {
  return "bits_per_sample=" + text(target.value) + " is out of reach for this chunk: its coarsest coding takes " +
         text(bytes * 8 / static_cast<double>(n)) + " bits per sample";
}

Result<Coding> search_size(const Chunk& c, const Target& target, TargetCoding& out) {
  const double budget = std::max(kMinPayloadBudget, target.value * static_cast<double>(c.reference.size()) / 8);
  const Spectrum s = spectrum(c);
  float lo = c.coarsest, hi = c.finest;  // lo is known to fit once met, hi known to overflow once failed
  double ratio = kCoderRatio;
  std::optional<Coding> best;
  for (int k = 0; k < kMaxCodings && lo <= hi; ++k) {
    const float q = largest_fitting(s, lo, hi, ratio, kAim * budget);
    auto coded = code_at(c, q, out);
    if (!coded) return coded;
    const double size = static_cast<double>(coded->payload.size());
    const double estimate = estimate_bytes(s, q);
    if (estimate > 0) ratio = size / estimate;
    if (size <= budget) {
      const bool close = size >= kAcceptSize * budget || q == c.finest;
      best = std::move(*coded);
      if (close) break;
      lo = std::nextafter(q, std::numeric_limits<float>::infinity());
    } else {
      if (q == c.coarsest) return fail(size_out_of_reach(target, size, c.reference.size()));
      hi = std::nextafter(q, 0.0f);
    }
  }
  if (best) return std::move(*best);
  // The model kept overshooting: the coarsest coding decides whether the target is reachable.
  auto coarsest = code_at(c, c.coarsest, out);
  if (!coarsest) return coarsest;
  if (static_cast<double>(coarsest->payload.size()) <= budget) return coarsest;
  return fail(size_out_of_reach(target, static_cast<double>(coarsest->payload.size()), c.reference.size()));
}

}  // namespace

Result<TargetCoding> encode_to_target(std::span<const float> samples, std::span<const double> reference,
                                      std::span<const GapRun> gaps, const CompressionOptions& options,
                                      const Target& target) {
  const size_t n = samples.size();
  const uint8_t levels = pick_levels(n, options.method);
  auto analysis = analyse(samples.data(), n, options.method, levels);
  if (!analysis) return fail(analysis.error().message());
  Chunk c{reference, gaps, options, levels, std::move(*analysis), n - gap_samples(gaps), 0, 0};
  const auto range = multiplier_range(c.analysis);
  const float usual = options.quant_multiplier.value_or(default_multiplier(options.scale));
  std::tie(c.coarsest, c.finest) = range.value_or(std::pair{usual, usual});

  TargetCoding out;
  Result<Coding> chosen = fail("");
  if (c.finite == 0) {
    // Nothing but gaps: every sample comes back from the gap record, at any multiplier.
    chosen = code_at(c, c.coarsest, out);
  } else if (target.kind == TargetKind::BitsPerSample) {
    chosen = search_size(c, target, out);
  } else {
    auto choice = search_error(c, target, out);
    if (!choice) return std::unexpected(choice.error());
    chosen = code(std::move(choice->bands), choice->q, options, out);
  }
  if (!chosen) return std::unexpected(chosen.error());
  const CoreResult core{std::move(chosen->payload), c.analysis.min, c.analysis.max, c.analysis.mean,
                        chosen->q, options.scale, chosen->coder};
  auto buffer = assemble(core, options.method, levels, n);
  if (!buffer) return fail(buffer.error().message());
  out.buffer = std::move(*buffer);
  return out;
}

}  // namespace tidewell::container
