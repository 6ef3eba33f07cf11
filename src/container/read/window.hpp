// Windows of a container: samples [start, stop) of a choice of rows, read, checked and decoded
// from the frames that hold them and from nothing else. The container's bytes are in memory or in
// a file read at offsets, so that a window of a large file reads a few frames, not the file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "src/common/fault.hpp"
#include "src/container/layout.hpp"
#include "src/container/read/reader.hpp"

namespace tidewell::container {

// Where a container's bytes are: a span of memory (which must outlive the source), or a file
// descriptor of `size` bytes read with pread (the caller keeps it open).
class Source {
 public:
  static Source memory(std::span<const uint8_t> bytes) { return Source(bytes, -1, bytes.size()); }
  static Source file(int descriptor, uint64_t size) { return Source({}, descriptor, size); }

  uint64_t size() const { return size_; }
  bool in_memory() const { return descriptor_ < 0; }

  // Bytes [at, at + count), which must lie within size(): a view of the memory, or read into
  // `buffer` (a file that ends sooner is Truncated, a read that fails Unreadable).
  Outcome<std::span<const uint8_t>> read(uint64_t at, size_t count, std::vector<uint8_t>& buffer) const;

 private:
  Source(std::span<const uint8_t> memory, int descriptor, uint64_t size)
      : memory_(memory), descriptor_(descriptor), size_(size) {}

  std::span<const uint8_t> memory_;
  int descriptor_;
  uint64_t size_;
};

// The header and where every frame starts, from the frames' prefixes alone: one small read per
// frame. Each frame must lie within the bytes, which must end with the last one.
struct FrameIndex {
  Layout layout;
  size_t header_size;
  std::vector<uint64_t> starts;  // of each frame in chunk order, then the end of the last

  uint64_t frame_size(uint64_t index) const { return starts[index + 1] - starts[index]; }
};
Outcome<FrameIndex> index_frames(const Source& source);

// The frames a window needs, read and checked (checksums, gap records and what each engine's
// check asks), nothing decoded yet: the output of a window is allocated only after this, so that
// no claim the bytes cannot back sizes anything.
class Window {
 public:
  uint64_t rows() const { return rows_.size(); }
  uint64_t samples() const { return stop_ - start_; }

 private:
  friend Outcome<Window> read_window(const FrameIndex&, const Source&, std::span<const uint64_t>, uint64_t,
                                     uint64_t);
  friend Outcome<void> decode_window(const Window&, void*, unsigned);

  struct Piece {
    uint64_t index;  // of the chunk
    uint64_t row;    // of the window's output
    Frame frame;
  };
  const FrameIndex* index_ = nullptr;
  std::vector<uint64_t> rows_;
  uint64_t start_ = 0, stop_ = 0;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> bytes_;  // a file's frames, where the pieces point
  std::vector<Piece> pieces_;
};

// Samples [start, stop) of `rows` (indices over the leading axes flattened, each below
// layout.rows(); repeats allowed), with start <= stop <= the length.
Outcome<Window> read_window(const FrameIndex& index, const Source& source, std::span<const uint64_t> rows,
                            uint64_t start, uint64_t stop);

// Decodes a read window into `out`: window.rows() x window.samples() elements of the layout's
// dtype, C order, on up to `threads` threads. A chunk wholly inside the window is decoded straight
// into its place; one that overlaps an edge, into a chunk of its own first. Of damaged frames, the
// first in the window's order is reported.
Outcome<void> decode_window(const Window& window, void* out, unsigned threads = 1);

}  // namespace tidewell::container
