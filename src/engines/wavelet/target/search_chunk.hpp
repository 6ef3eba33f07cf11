// What every quality-target search works on: one chunk, analysed once, and the codings tried on
// it. The searches (error_search, size_search) and their model (model) share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "src/engines/wavelet/buffer/band_sizes.hpp"
#include "src/engines/wavelet/buffer/read/reconstruct.hpp"
#include "src/engines/wavelet/buffer/write/analysis.hpp"
#include "src/engines/wavelet/buffer/write/options.hpp"
#include "src/engines/wavelet/coders/coder_table.hpp"
#include "src/common/fault.hpp"
#include "src/chunk/gaps.hpp"
#include "src/engines/wavelet/read/section.hpp"
#include "src/engines/wavelet/target/target_search.hpp"

namespace tidewell::wavelet {

using Bands = BandList;

// A number in a message, four significant digits.
std::string text(double v);

std::string target_name(TargetKind kind);

struct Chunk {
  std::span<const double> reference;
  std::span<const GapRun> gaps;
  const CompressionOptions& options;
  Reading reading;
  uint8_t levels;
  BandSizes sizes;
  Analysis analysis;
  uint64_t finite;      // samples outside the gaps: every measure is over these
  float coarsest;       // every coefficient rounds to zero below this multiplier
  float finest;         // no coefficient saturates up to this multiplier
  // Every trial's band list, back to back, and what rebuilds it: the same lengths each time, so
  // only the first trial allocates.
  mutable std::vector<int16_t> flat;
  mutable ReconstructBuffers rebuilt;
};

// The largest coefficient magnitude fixes the multiplier range worth searching; a flat chunk
// (all coefficients zero) gives the same at every multiplier.
std::optional<std::pair<float, float>> multiplier_range(const Analysis& a);

// A reader's failure met while writing: the writer made the bands, so only memory can be short.
Error written_side(const BufferError& error);

// The chunk's band list at multiplier q.
Outcome<Bands> bands_at(const Chunk& c, float q);

// An entropy-coded band list and the multiplier it was quantised with.
struct Coding {
  float q;
  std::vector<uint8_t> payload;
  Coder coder;
};

Outcome<Coding> code(Bands bands, float q, const CompressionOptions& options, TargetCoding& out);
Outcome<Coding> code_at(const Chunk& c, float q, TargetCoding& out);

}  // namespace tidewell::wavelet
