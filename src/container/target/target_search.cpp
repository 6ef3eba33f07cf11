/*
 * Codes one chunk to a size or error target, or estimates its coded size without coding it. Both
 * entry points first analyse the chunk once into a Chunk carrying the multiplier range.
 * encode_to_target then picks a search by target kind, entropy-codes the chosen result and
 * assembles the buffer, while estimate_to_target only solves the model. A chunk made entirely of
 * gaps skips any search.
 */
#include "src/container/target/target_search.hpp"

#include <tuple>
#include <utility>

#include "src/buffer/band_sizes.hpp"
#include "src/buffer/write/compressor.hpp"
#include "src/container/target/error_search.hpp"
#include "src/container/target/size_search.hpp"

namespace tidewell::container {
namespace {

// The chunk analysed once, with the range of multipliers worth searching.
Outcome<Chunk> analysed(std::span<const float> samples, std::span<const double> reference,
                        std::span<const GapRun> gaps, const CompressionOptions& options, const Reading& reading) {
  const size_t n = samples.size();
  const uint8_t levels = pick_levels(n, options.method);
  auto analysis = analyse(samples.data(), n, options.method, levels);
  if (!analysis) return std::unexpected(analysis.error().error());
  Chunk c{reference, gaps, options, reading, levels, derive_band_sizes(options.method, n, levels),
          std::move(*analysis), n - gap_total(gaps), 0, 0, {}, {}};
  const auto range = multiplier_range(c.analysis);
  const float usual = options.quant_multiplier.value_or(default_multiplier(options.scale));
  // A flat chunk has no range, so both ends take the usual multiplier and any search sees a single
  // point.
  std::tie(c.coarsest, c.finest) = range.value_or(std::pair{usual, usual});
  return c;
}

}  // namespace

Outcome<TargetCoding> encode_to_target(std::span<const float> samples, std::span<const double> reference,
                                      std::span<const GapRun> gaps, const CompressionOptions& options,
                                      const Target& target, OutOfReach reach, const Reading& reading) {
  auto analysed_chunk = analysed(samples, reference, gaps, options, reading);
  if (!analysed_chunk) return std::unexpected(analysed_chunk.error());
  const Chunk& c = *analysed_chunk;
  TargetCoding out;
  // The placeholder failure is replaced by whichever branch runs.
  Outcome<Coding> chosen = failure(Fault::Internal, "no coding chosen");
  if (c.finite == 0) {
    // Nothing but gaps: every sample comes back from the gap record, at any multiplier.
    chosen = code_at(c, c.coarsest, out);
  } else if (target.kind == TargetKind::BitsPerSample) {
    chosen = search_size(c, Model(c), target, reach, out);
  } else {
    auto choice = search_error(c, Model(c), target, out);
    if (!choice) return std::unexpected(choice.error());
    // The error search returns bands that are not yet entropy-coded; they are coded here at the
    // chosen multiplier.
    chosen = code(std::move(choice->bands), choice->q, options, out);
  }
  if (!chosen) return std::unexpected(chosen.error());
  const CoreResult core{std::move(chosen->payload), c.analysis.normalisation, chosen->q, options.scale,
                        chosen->coder};
  // Assembly takes the full sample count, gaps included.
  auto buffer = assemble(core, options.method, c.levels, samples.size());
  if (!buffer) return std::unexpected(buffer.error().error());
  out.buffer = std::move(*buffer);
  return out;
}

Outcome<double> estimate_to_target(std::span<const float> samples, std::span<const double> reference,
                                  std::span<const GapRun> gaps, const CompressionOptions& options,
                                  const Target& target, const Reading& reading) {
  auto analysed_chunk = analysed(samples, reference, gaps, options, reading);
  if (!analysed_chunk) return std::unexpected(analysed_chunk.error());
  const Chunk& c = *analysed_chunk;
  const Model model(c);
  // Without finite samples, the coarsest multiplier is used, as encode_to_target does. Otherwise
  // the usual multiplier stands unless a target below replaces it.
  float q = c.finite == 0 ? c.coarsest : options.quant_multiplier.value_or(default_multiplier(options.scale));
  if (c.finite > 0 && target.kind == TargetKind::BitsPerSample) {
    q = solve(c.coarsest, c.finest, true, size_budget(c, target), [&](float m) { return model.bytes(m); });
  } else if (c.finite > 0 && target.kind != TargetKind::None) {
    const double limit = error_limit(c, target), ratio = model_error_ratio(c, target.kind);
    // The model's error is scaled by a ratio that depends on the target kind before it is compared
    // with the limit.
    q = solve(c.coarsest, c.finest, false, limit, [&](float m) { return ratio * model.error(m); });
  }
  // The estimate is the header plus the model's payload bytes at the chosen multiplier.
  return kHeaderSize + model.bytes(q);
}

}  // namespace tidewell::container
