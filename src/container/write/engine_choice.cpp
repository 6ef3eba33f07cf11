#include "src/container/write/engine_choice.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "src/engines/wavelet/buffer/buffer_format.hpp"
#include "src/engines/wavelet/coders/coder_table.hpp"
#include "src/common/code_table.hpp"
#include "src/common/out_of_memory.hpp"
#include "src/container/write/writer.hpp"

namespace tidewell::container {
namespace {

// Estimates within this share of the smallest are too close to call.
constexpr double kTooClose = 0.1;

// Running out of memory is a failure like any other here, since this may run on a lent thread.
Outcome<CodedChunk> coded_by(Engine code, PreparedChunk& prepared) {
  return catch_out_of_memory(kOutOfMemory, [&]() -> Outcome<CodedChunk> {
    auto section = prepared.encode();
    if (!section) return std::unexpected(section.error());
    return CodedChunk{code, std::move(*section)};
  });
}

Outcome<CodedChunk> coded_by(const EngineWriter& row, const ChunkSamples& chunk, const Settings& settings) {
  auto prepared = row.prepare(chunk, settings);
  if (!prepared) return std::unexpected(prepared.error());
  return coded_by(row.code, **prepared);
}

struct Candidate {
  double estimate;
  const EngineWriter* row;
  std::unique_ptr<PreparedChunk> prepared;
};

}  // namespace

std::string wavelet_choices(const CompressionOptions& options) {
  const CompressionOptions usual;
  std::string chosen;
  const auto add = [&](std::string_view option, std::string_view value) {
    chosen.append(chosen.empty() ? "" : ", ").append(option).append(" ").append(value);
  };
  if (options.method != usual.method) add("method", row_of(kMethods, options.method)->name);
  if (options.scale != usual.scale) add("scale", std::to_string(options.scale));
  if (options.cutoff != usual.cutoff) add("cutoff", row_of(kCutoffs, options.cutoff)->name);
  if (options.coder != usual.coder) add("coder", row_of(coder_names(), options.coder)->name);
  return chosen;
}

Outcome<CodedChunk> code_chunk(std::span<const EngineWriter> rows, const ChunkSamples& chunk,
                               const Settings& settings, Idle idle) {
  if (settings.engine != Engine::Auto) return coded_by(*row_of(rows, settings.engine), chunk, settings);
  if (rows.size() == 1 || settings.target.kind == TargetKind::None) return coded_by(rows.front(), chunk, settings);
  const EngineWriter* wavelet = row_of(rows, Engine::Wavelet);
  if (wavelet != nullptr && !wavelet_choices(settings.options).empty()) {
    // The caller chose how the wavelet engine codes: it does, wherever it can meet the target.
    auto coded = coded_by(*wavelet, chunk, settings);
    if (coded || coded.error().fault != Fault::OutOfReach) return coded;
  }
  std::vector<Candidate> order;
  std::optional<Error> unreached;
  for (const EngineWriter& row : rows) {
    auto prepared = row.prepare(chunk, settings);
    if (!prepared) return std::unexpected(prepared.error());
    auto estimate = (*prepared)->estimate();
    if (estimate) {
      order.push_back({*estimate, &row, std::move(*prepared)});
    } else if (estimate.error().fault != Fault::OutOfReach) {
      return std::unexpected(estimate.error());
    } else if (!unreached) {
      unreached = estimate.error();  // an engine that can tell without coding
    }
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.estimate < b.estimate; });
  // Engines too close to call are all coded whatever comes of the first: side by side, when a
  // thread is idle. The loop below takes their sections in the order it codes the rest.
  const auto too_close = [&](double estimate) { return estimate <= order.front().estimate * (1 + kTooClose); };
  size_t close = 1;
  while (close < order.size() && too_close(order[close].estimate)) ++close;
  std::vector<Outcome<CodedChunk>> early;
  if (close > 1) {
    early.assign(close, std::unexpected(kOutOfMemory));  // each replaced by its coding below
    const auto code_early = [&](size_t i) { early[i] = coded_by(order[i].row->code, *order[i].prepared); };
    idle.both([&] { code_early(0); },
              [&] {
                for (size_t i = 1; i < close; ++i) code_early(i);
              });
  }
  std::optional<CodedChunk> best;
  for (size_t i = 0; i < order.size(); ++i) {
    Candidate& candidate = order[i];
    if (best && !too_close(candidate.estimate)) break;
    auto coded = i < early.size() ? std::move(early[i]) : coded_by(candidate.row->code, *candidate.prepared);
    if (!coded) {
      if (coded.error().fault != Fault::OutOfReach) return std::unexpected(coded.error());
      if (!unreached) unreached = coded.error();
      continue;
    }
    if (!best || coded->section.size() < best->section.size()) best = std::move(*coded);
  }
  if (best) return std::move(*best);
  return std::unexpected(*unreached);
}

}  // namespace tidewell::container
