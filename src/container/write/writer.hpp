// The write side of the container: a header, then one frame per chunk in time-block-major order,
// so that a stream can be written front to back and blocks coded independently. Running out of
// memory is an "out of memory" error, never an exception.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "src/container/layout.hpp"
#include "src/common/fault.hpp"
#include "src/container/target/target_search.hpp"
#include "src/buffer/write/options.hpp"

namespace tidewell::container {

struct Settings {
  CompressionOptions options;  // method, scale and cutoff, coder; the multiplier unless a target is set
  Target target;
  uint64_t chunk_samples = kDefaultChunkSamples;
  OutOfReach out_of_reach = OutOfReach::Fail;  // not recorded: a reader needs no target to decode
};

// The layout a container of `shape` coded with `settings` declares.
Layout make_layout(DType dtype, std::vector<uint64_t> shape, const Settings& settings, std::string metadata);

// The header bytes: everything up to the first frame.
Outcome<std::vector<uint8_t>> write_header(const Layout& layout);

// A strided view of one time block of every row: element (row r, sample i) of the block at
// data + (r * row_stride + i * sample_stride) elements.
struct BlockView {
  const void* data;
  int64_t row_stride;
  int64_t sample_stride;
};

// The frames of time block `block` of `layout` (rows() of them, in row order), coded with
// `settings`, whose chunk length and cutoff must be those of the layout. Blocks are independent:
// coding them in any order or process and concatenating the frames in block order gives the
// same bytes.
Outcome<std::vector<uint8_t>> encode_block(const Layout& layout, const Settings& settings, uint64_t block,
                                          const BlockView& view);

// A whole C-contiguous array of `shape` (last axis time) as one container.
Outcome<std::vector<uint8_t>> encode(const void* data, DType dtype, std::span<const uint64_t> shape,
                                    const Settings& settings, std::string metadata = {});

}  // namespace tidewell::container
