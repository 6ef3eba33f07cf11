// Coding a chunk to a size target: the model calibrated on codings of samples of the chunk, then
// whole codings until one lands just inside the budget.
#pragma once

#include "src/engines/wavelet/target/model.hpp"

namespace tidewell::wavelet {

// The payload bytes a chunk may take: the rate over the samples outside the gaps, and at least
// the few bytes every coder's framing takes.
double size_budget(const Chunk& c, const Target& target);

// OutOfReach when even the coarsest coding is over the budget, unless `reach` takes it anyway.
Outcome<Coding> search_size(const Chunk& c, const Model& model, const Target& target, OutOfReach reach,
                            TargetCoding& out);

}  // namespace tidewell::wavelet
