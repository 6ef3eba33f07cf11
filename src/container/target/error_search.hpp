// Coding a chunk to an error or SNR target: trial reconstructions, exactly what a reader will
// decode, measured against the chunk as given, until one lands just inside the limit.
#pragma once

#include "src/container/target/model.hpp"

namespace tidewell::container {

// The multiplier chosen and its band list, not yet entropy-coded.
struct Choice {
  float q;
  Bands bands;
};

// OutOfReach when even the finest coding breaks the limit.
Outcome<Choice> search_error(const Chunk& c, const Model& model, const Target& target, TargetCoding& out);

}  // namespace tidewell::container
