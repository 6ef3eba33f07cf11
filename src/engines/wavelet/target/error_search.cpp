#include "src/engines/wavelet/target/error_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "src/chunk/element.hpp"

namespace tidewell::wavelet {
namespace {

// The next multiplier is where the calibrated model meets kAim of the limit, so that it lands in
// the accepted band [kAccept, 1] of the limit. A bracket of measured multipliers keeps the steps
// safe.
constexpr double kAim = 0.95;
constexpr double kAccept = 0.85;
constexpr int kMaxTrials = 10;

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
  // Measured on exactly what a reader returns: mapped back, in the element type.
  double max_abs = 0, sum_sq = 0;
  const ReadBack back(c.reading.mapping);
  with_element(c.reading.dtype, [&]<class T>(T) {
    for_each_real(n, c.gaps, [&](size_t i) {
      const double e = static_cast<double>(to_element<T>(back((*decoded)[i]))) - c.reference[i];
      max_abs = std::max(max_abs, std::abs(e));
      sum_sq += e * e;
    });
  });
  const double error = kind == TargetKind::MaxError ? max_abs : std::sqrt(sum_sq / static_cast<double>(c.finite));
  return Trial{std::move(*bands), error};
}

// The RMS deviation from the mean outside the gaps, for the SNR target.
double signal_rms(const Chunk& c) {
  double sum = 0, sum_sq = 0;
  for_each_real(c.reference.size(), c.gaps, [&](size_t i) { sum += c.reference[i]; });
  const double mean = sum / static_cast<double>(c.finite);
  for_each_real(c.reference.size(), c.gaps,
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

}  // namespace

double error_limit(const Chunk& c, const Target& target) {
  return target.kind == TargetKind::SnrDb ? signal_rms(c) * std::pow(10.0, -target.value / 20) : target.value;
}

double model_error_ratio(const Chunk& c, TargetKind kind) {
  const Normalisation& norm = c.analysis.normalisation;
  return (static_cast<double>(norm.max) - norm.min) * ReadBack(c.reading.mapping).scale *
         (kind == TargetKind::MaxError ? 5 : 1);
}

Outcome<Choice> search_error(const Chunk& c, const Model& model, const Target& target, TargetCoding& out) {
  const double limit = error_limit(c, target);
  const double rms = target.kind == TargetKind::SnrDb ? signal_rms(c) : 0;
  // A chunk without variation has no signal power to compare with; it is coded flat.
  if (target.kind == TargetKind::SnrDb && rms == 0) {
    auto bands = bands_at(c, c.finest);
    if (!bands) return std::unexpected(bands.error());
    return Choice{c.finest, std::move(*bands)};
  }
  double ratio = model_error_ratio(c, target.kind);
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

}  // namespace tidewell::wavelet
