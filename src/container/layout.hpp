// What a container header describes: element type, shape (last axis time), chunk length, the
// settings every chunk was coded with, and the user's metadata; and the chunk grid that follows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/engines/wavelet/buffer/buffer_format.hpp"
#include "src/common/code_table.hpp"
#include "src/container/container_format.hpp"

namespace tidewell::container {

struct Layout {
  uint8_t version = kVersion;  // writers write only kVersion
  DType dtype = DType::Float64;
  std::vector<uint64_t> shape;  // rank 1 to kMaxRank
  uint64_t chunk_samples = kDefaultChunkSamples;
  uint8_t cutoff = 0;  // the dead-zone strength of every wavelet chunk (bare buffers do not record it)
  Target target;
  Engine engine = Engine::Auto;  // as asked; each frame records the engine that coded it
  // The fill value's bits in the dtype (see element.hpp): samples bit-equal to it are gaps.
  std::optional<uint64_t> fill_bits;
  std::string metadata;  // opaque bytes; the Python package stores a JSON object

  uint64_t elements() const;
  // Rows are the leading axes flattened in C order; each is cut into time blocks of
  // chunk_samples, the last one shorter when the length does not divide evenly.
  uint64_t rows() const;
  uint64_t length() const { return shape.back(); }
  uint64_t blocks() const;
  uint64_t chunks() const { return rows() == 0 ? 0 : rows() * blocks(); }
  uint64_t block_length(uint64_t block) const;
  size_t element_size() const { return row_of(kDTypes, dtype)->size; }
};

// Why a layout cannot be written or read (version, element type, rank, element count, chunk
// length, cutoff, target, engine, fill value, metadata size), or nothing when it is sound. Every count method above is safe on a sound layout.
std::optional<std::string> layout_problem(const Layout& layout);

// Chunks are stored time block major: chunk index = block * rows + row.
inline std::string chunk_name(uint64_t index, uint64_t rows) {
  return "chunk " + std::to_string(index) + " (row " + std::to_string(index % rows) + ", block " +
         std::to_string(index / rows) + ")";
}

}  // namespace tidewell::container
