#include "src/engines/wavelet/target/size_search.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>

#include "src/engines/wavelet/buffer/write/payload_encode.hpp"

namespace tidewell::wavelet {
namespace {

// Entropy codings are the dearest step, so the size target accepts a wider band than the error
// targets and aims at its middle.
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

}  // namespace

double size_budget(const Chunk& c, const Target& target) {
  return std::max(kMinPayloadBudget, target.value * static_cast<double>(c.finite) / 8);
}

Outcome<Coding> search_size(const Chunk& c, const Model& model, const Target& target, OutOfReach reach,
                           TargetCoding& out) {
  const double budget = size_budget(c, target);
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
        return failure(Fault::OutOfReach, size_out_of_reach(target, size, c.finite));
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
  return failure(Fault::OutOfReach,
                 size_out_of_reach(target, static_cast<double>(coarsest->payload.size()), c.finite));
}

}  // namespace tidewell::wavelet
