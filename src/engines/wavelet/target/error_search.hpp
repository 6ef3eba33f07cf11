// Coding a chunk to an error or SNR target: trial reconstructions, exactly what a reader will
// decode, measured against the chunk as given, until one lands just inside the limit.
#pragma once

#include "src/engines/wavelet/target/model.hpp"

namespace tidewell::wavelet {

// The multiplier chosen and its band list, not yet entropy-coded.
struct Choice {
  float q;
  Bands bands;
};

// The error the target allows, in the signal's units (an SNR target's from the chunk's power).
double error_limit(const Chunk& c, const Target& target);

// The model's error (RMS, in the normalised signal) in the units of the target's measure, before
// any measurement calibrates it: the largest error is typically about five times the RMS one.
double model_error_ratio(const Chunk& c, TargetKind kind);

// OutOfReach when even the finest coding breaks the limit.
Outcome<Choice> search_error(const Chunk& c, const Model& model, const Target& target, TargetCoding& out);

}  // namespace tidewell::wavelet
