/*
 * Analyses one chunk once, then codes it to a target or estimates its size. Analysed::of runs the
 * forward transform and fixes the multiplier range on a heap Chunk that later calls share. encode
 * sends the chunk down one of three paths: all gaps, a size target, or an error target. The chosen
 * payload then goes to assemble. estimate solves the same model as the searches but runs no
 * coding.
 */
#include "src/engines/wavelet/target/target_search.hpp"

#include <tuple>
#include <utility>

#include "src/engines/wavelet/buffer/band_sizes.hpp"
#include "src/engines/wavelet/buffer/write/compressor.hpp"
#include "src/engines/wavelet/target/error_search.hpp"
#include "src/engines/wavelet/target/size_search.hpp"

namespace tidewell::wavelet {

Analysed::Analysed(std::unique_ptr<Chunk> chunk, size_t samples) : chunk_(std::move(chunk)), samples_(samples) {}
Analysed::Analysed(Analysed&&) noexcept = default;
Analysed::~Analysed() = default;

Outcome<Analysed> Analysed::of(std::span<const float> samples, std::span<const double> reference,
                               std::span<const GapRun> gaps, const CompressionOptions& options,
                               const Reading& reading) {
  const size_t n = samples.size();
  const uint8_t levels = pick_levels(n, options.method);
  auto analysis = analyse(samples.data(), n, options.method, levels);
  if (!analysis) return std::unexpected(analysis.error().error());
  // finite counts the samples outside the gaps; coarsest and finest start at zero and are set two
  // lines below.
  auto c = std::unique_ptr<Chunk>(new Chunk{reference, gaps, options, reading, levels,
                                            derive_band_sizes(options.method, n, levels), std::move(*analysis),
                                            n - gap_total(gaps), 0, 0, {}, {}});
  const auto range = multiplier_range(c->analysis);
  const float usual = options.quant_multiplier.value_or(default_multiplier(options.scale));
  // A flat chunk has no range, so both ends become the usual multiplier: the options' own, or the
  // scale's default.
  std::tie(c->coarsest, c->finest) = range.value_or(std::pair{usual, usual});
  return Analysed(std::move(c), n);
}

Outcome<TargetCoding> Analysed::encode(const Target& target, OutOfReach reach) const {
  const Chunk& c = *chunk_;
  TargetCoding out;
  // A placeholder: every branch below overwrites it.
  Outcome<Coding> chosen = failure(Fault::Internal, "no coding chosen");
  if (c.finite == 0) {
    // Nothing but gaps: every sample comes back from the gap record, at any multiplier.
    chosen = code_at(c, c.coarsest, out);
  } else if (target.kind == TargetKind::BitsPerSample) {
    // search_size runs whole codings itself and returns the payload it picks.
    chosen = search_size(c, Model(c), target, reach, out);
  } else {
    auto choice = search_error(c, Model(c), target, out);
    if (!choice) return std::unexpected(choice.error());
    // The error search returns only bands and q, so this is the single entropy coding on that
    // path.
    chosen = code(std::move(choice->bands), choice->q, c.options, out);
  }
  if (!chosen) return std::unexpected(chosen.error());
  const CoreResult core{std::move(chosen->payload), c.analysis.normalisation, chosen->q, c.options.scale,
                        chosen->coder};
  // samples_ is the chunk's full length n, gaps included.
  auto buffer = assemble(core, c.options.method, c.levels, samples_);
  if (!buffer) return std::unexpected(buffer.error().error());
  out.buffer = std::move(*buffer);
  return out;
}

Outcome<double> Analysed::estimate(const Target& target) const {
  const Chunk& c = *chunk_;
  const Model model(c);
  const CompressionOptions& options = c.options;
  // Without a target, or for an all-gap chunk, the multiplier that encoding would use is taken as
  // it stands.
  float q = c.finite == 0 ? c.coarsest : options.quant_multiplier.value_or(default_multiplier(options.scale));
  if (c.finite > 0 && target.kind == TargetKind::BitsPerSample) {
    // Aims at the whole budget, not the 0.9 share of it that search_size aims at.
    q = solve(c.coarsest, c.finest, true, size_budget(c, target), [&](float m) { return model.bytes(m); });
  } else if (c.finite > 0 && target.kind != TargetKind::None) {
    const double limit = error_limit(c, target), ratio = model_error_ratio(c, target.kind);
    // The ratio scales the model's error before it is compared with the target's limit.
    q = solve(c.coarsest, c.finest, false, limit, [&](float m) { return ratio * model.error(m); });
  }
  // The header plus the modelled payload at q: no coding or trial is run.
  return kHeaderSize + model.bytes(q);
}

}  // namespace tidewell::wavelet
