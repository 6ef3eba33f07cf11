/*
 * Lays each band's context block end to end in one flat table, in band order.
 */
#include "src/engines/wavelet/coders/cmodel/cmodel.hpp"

namespace tidewell {

Layout assign_contexts(std::span<const uint32_t> widths) {
  Layout result;
  result.offsets.reserve(widths.size());
  result.widths.assign(widths.begin(), widths.end());
  for (const uint32_t w : widths) {
    result.offsets.push_back(result.total);
    // For example, widths {3, 1} give offsets 0 and 8 + kTree.
    result.total += (size_t{1} << w) + kTree;
  }
  return result;
}

}  // namespace tidewell
