/*
 * Derives a Layout's counts from its shape and chunk length, and checks a layout field by field,
 * returning the first problem found. The count methods rely on that check having passed, since it
 * keeps their products from overflowing and chunk_samples from being zero.
 */
#include "src/container/layout.hpp"

#include "src/container/engines.hpp"

namespace tidewell::container {

// Zero when any axis is zero, whatever the others hold.
uint64_t Layout::elements() const {
  uint64_t n = 1;
  for (const uint64_t d : shape) n *= d;  // bounded by layout_problem
  return n;
}

// The product of every axis but the last, so a rank 1 layout has one row.
uint64_t Layout::rows() const {
  uint64_t n = 1;
  for (size_t i = 0; i + 1 < shape.size(); ++i) n *= shape[i];
  return n;
}

// Ceiling division: a length of 10 in chunks of 4 gives 2 full blocks plus 1 for the remainder, 3
// in all, and a zero length gives none.
uint64_t Layout::blocks() const { return length() / chunk_samples + (length() % chunk_samples != 0); }

// block must be below blocks(), or length() - start wraps; with length 10 and chunk 4, block 2
// starts at 8 and holds 2 samples.
uint64_t Layout::block_length(uint64_t block) const {
  const uint64_t start = block * chunk_samples;
  return length() - start < chunk_samples ? length() - start : chunk_samples;
}

std::optional<std::string> layout_problem(const Layout& layout) {
  if (layout.version < kFirstVersion || layout.version > kVersion) {
    return "version " + std::to_string(layout.version) + " is unknown";
  }
  const DTypeRow* dtype = row_of(kDTypes, layout.dtype);
  if (dtype == nullptr || dtype->first_version > layout.version) return "unknown element type";
  if (layout.shape.empty() || layout.shape.size() > kMaxRank) {
    return "rank " + std::to_string(layout.shape.size()) + " is outside 1 to " + std::to_string(kMaxRank);
  }
  // A zero-length axis makes the array empty whatever the others hold; the product of the
  // others must still be bounded so that every count stays exact.
  uint64_t nonzero = 1;
  for (const uint64_t d : layout.shape) {
    if (d == 0) continue;
    // Compared by division so that the running product never overflows.
    if (d > kMaxElements / nonzero) return "shape holds more than 2^56 elements";
    nonzero *= d;
  }
  if (layout.chunk_samples == 0 || layout.chunk_samples > kMaxChunkSamples) {
    return "chunk length " + std::to_string(layout.chunk_samples) + " is outside 1 to " +
           std::to_string(kMaxChunkSamples);
  }
  if (layout.cutoff >= kCutoffs.size()) return "cutoff code " + std::to_string(layout.cutoff) + " is unknown";
  if (static_cast<uint8_t>(layout.target.kind) > kLastTargetKind) return "target kind is unknown";
  if (!target_value_sound(layout.target)) return "target value is not positive and finite";
  if (layout.engine != Engine::Auto && !engine_in(layout.engine, layout.version)) return "engine code is unknown";
  // The shift is taken only below 8 bytes, since shifting a 64-bit value by 64 is undefined; for a
  // 2-byte type, 0x1FFFF shifted right by 16 leaves 1 and is rejected.
  if (layout.fill_bits && dtype->size < 8 && (*layout.fill_bits >> (8 * dtype->size)) != 0) {
    return "fill value has bits beyond its element type";
  }
  if (layout.metadata.size() > kMaxMetadataBytes) {
    return "metadata of " + std::to_string(layout.metadata.size()) + " bytes exceeds " +
           std::to_string(kMaxMetadataBytes);
  }
  return std::nullopt;
}

}  // namespace tidewell::container
