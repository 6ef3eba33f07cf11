/*
 * Helpers that every quality-target search shares: a short number format for messages, the
 * multiplier range taken from a chunk's analysis, the mapping of buffer errors, and quantising
 * then entropy-coding a chunk at a multiplier q. bands_at quantises with the options' scale and
 * cutoff, code entropy-codes a band list, and code_at runs the two in turn.
 */
#include "src/engines/wavelet/target/search_chunk.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "src/engines/wavelet/buffer/write/payload_encode.hpp"
#include "src/engines/wavelet/buffer/write/quantiser.hpp"
#include "src/common/code_table.hpp"

namespace tidewell::wavelet {

std::string text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

std::string target_name(TargetKind kind) { return std::string(row_of(kTargets, kind)->name); }

std::optional<std::pair<float, float>> multiplier_range(const Analysis& a) {
  float largest = 0;
  for (const float v : a.packed) largest = std::max(largest, std::abs(v));
  if (!(largest > 0)) return std::nullopt;
  // 32767 / largest keeps the largest coefficient within int16 once scaled, and 0.49 / largest
  // rounds it to zero; for example, largest = 100 gives a range of 0.0049 to 327.67.
  const float finest = std::min(32767.0f / largest, std::numeric_limits<float>::max());
  return std::pair{std::max(0.49f / largest, std::numeric_limits<float>::min()), finest};
}

Error written_side(const BufferError& error) {
  return {error.fault() == Fault::OutOfMemory ? Fault::OutOfMemory : Fault::Internal, error.message()};
}

Outcome<Bands> bands_at(const Chunk& c, float q) {
  auto bands = quantise_bands(c.analysis, q, c.options.scale, c.options.cutoff);
  if (!bands) return std::unexpected(bands.error().error());
  return std::move(*bands);
}

Outcome<Coding> code(Bands bands, float q, const CompressionOptions& options, TargetCoding& out) {
  // Counted before coding, so a coding that fails still counts.
  ++out.codings;
  auto coded = encode_payload(std::move(bands), options.coder);
  if (!coded) return std::unexpected(coded.error().error());
  return Coding{q, std::move(coded->bytes), coded->coder};
}

Outcome<Coding> code_at(const Chunk& c, float q, TargetCoding& out) {
  auto bands = bands_at(c, q);
  if (!bands) return std::unexpected(bands.error());
  return code(std::move(*bands), q, c.options, out);
}

}  // namespace tidewell::wavelet
