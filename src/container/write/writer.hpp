// The write side of the container: a header, then one frame per chunk in time-block-major order,
// so that a stream can be written front to back and blocks coded independently. Running out of
// memory is an "out of memory" error, never an exception.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/chunk/settings.hpp"
#include "src/common/fault.hpp"
#include "src/container/layout.hpp"

namespace tidewell::container {

// What every engine is asked for, and the container's own choices.
struct Settings : ChunkSettings {
  uint64_t chunk_samples = kDefaultChunkSamples;
  Engine engine = Engine::Auto;
  // The fill value's bits in the array's element type (src/chunk/element.hpp), or none.
  std::optional<uint64_t> fill_bits;
};

// The layout a container of `shape` coded with `settings` declares.
Layout make_layout(DType dtype, std::vector<uint64_t> shape, const Settings& settings, std::string metadata);

// The header bytes: everything up to the first frame.
Outcome<std::vector<uint8_t>> write_header(const Layout& layout);

// A strided view of rows: element (row r, sample i) at data + (r * row_stride + i * sample_stride)
// elements.
struct RowsView {
  const void* data;
  int64_t row_stride;
  int64_t sample_stride;
};

// The frames of time block `block` of `layout` (rows() of them, in row order), from a view of
// that block of every row, coded with `settings`, which must agree with the layout (chunk length,
// cutoff, engine, fill value). Blocks are independent: coding them in any order or process and
// concatenating the frames in block order gives the same bytes.
Outcome<std::vector<uint8_t>> encode_block(const Layout& layout, const Settings& settings, uint64_t block,
                                          const RowsView& view);

// Frame `row` of time block `block` alone, from the same view as encode_block: the frames of a
// block's rows, coded anywhere and concatenated in row order, are that block's bytes.
Outcome<std::vector<uint8_t>> encode_frame(const Layout& layout, const Settings& settings, uint64_t block,
                                          uint64_t row, const RowsView& view);

// A whole array of `layout` (a view of all its rows) as one container, its chunks coded on up
// to `threads` threads: the same bytes whatever their number.
Outcome<std::vector<uint8_t>> encode(const Layout& layout, const Settings& settings, const RowsView& view,
                                    unsigned threads = 1);

// A whole C-contiguous array of `shape` (last axis time) as one container.
Outcome<std::vector<uint8_t>> encode(const void* data, DType dtype, std::span<const uint64_t> shape,
                                    const Settings& settings, std::string metadata = {}, unsigned threads = 1);

}  // namespace tidewell::container
