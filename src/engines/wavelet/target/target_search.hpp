// Coding one chunk to a quality target: the multiplier is searched on one forward transform,
// each candidate checked on exactly what a reader will decode, and only the winner entropy-coded.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "src/chunk/gaps.hpp"
#include "src/engines/wavelet/read/section.hpp"
#include "src/chunk/target.hpp"
#include "src/common/fault.hpp"
#include "src/engines/wavelet/buffer/write/options.hpp"

namespace tidewell::wavelet {

struct TargetCoding {
  std::vector<uint8_t> buffer;  // one bare tidewell buffer
  int trials = 0;               // reconstructions checked
  int codings = 0;              // entropy codings run
};


// How a reader turns the decoded float32 samples into what it returns: the frame's mapping, then
// the element type.
struct Reading {
  DType dtype = DType::Float64;
  Mapping mapping;
};

struct Chunk;  // search_chunk.hpp

// A chunk analysed once for the searches: its forward transform and the range of multipliers
// worth searching. `samples` is the filled chunk as the codec sees it (mapped as `reading` says);
// `reference` the chunk as given, compared with what a reader returns everywhere outside `gaps`.
// The options choose method, scale (the dead zone), cutoff and coder; the target replaces the
// multiplier. Every span and the options must outlive the analysis.
class Analysed {
 public:
  static Outcome<Analysed> of(std::span<const float> samples, std::span<const double> reference,
                              std::span<const GapRun> gaps, const CompressionOptions& options,
                              const Reading& reading);
  Analysed(Analysed&&) noexcept;
  ~Analysed();

  // The chunk coded to the target: one bare tidewell buffer.
  Outcome<TargetCoding> encode(const Target& target, OutOfReach out_of_reach = OutOfReach::Fail) const;

  // About the bare buffer's bytes encode() would take, from the model alone (no coding, no
  // trial): for choosing between engines.
  Outcome<double> estimate(const Target& target) const;

 private:
  Analysed(std::unique_ptr<Chunk> chunk, size_t samples);
  std::unique_ptr<Chunk> chunk_;
  size_t samples_;
};

}  // namespace tidewell::wavelet
