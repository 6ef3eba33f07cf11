/*
 * Lists each engine's write side as a row pairing its code with its prepare function. A
 * compile-time check keeps the rows in the order of kEngines.
 */
#include "src/container/write/engine_writers.hpp"

#include <array>

#include "src/container/engines.hpp"
#include "src/engines/predictive/write/prepare.hpp"
#include "src/engines/wavelet/write/prepare.hpp"

namespace tidewell::container {
namespace {

constexpr std::array<EngineWriter, 2> kWriters{{
    {Engine::Wavelet, &wavelet::prepare},
    {Engine::Predictive, &predictive::prepare},
}};

// The build fails if any row's code differs from kEngines at the same position, or if the two
// tables differ in size.
static_assert([] {
  for (size_t i = 0; i < kEngines.size(); ++i) {
    if (kWriters[i].code != kEngines[i].code) return false;
  }
  return kWriters.size() == kEngines.size();
}());

}  // namespace

std::span<const EngineWriter> engine_writers() { return kWriters; }

}  // namespace tidewell::container
