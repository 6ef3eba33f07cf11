/*
 * Reads a container's frames from memory or from a file descriptor and decodes a window of samples
 * out of them. index_frames walks the header and then each frame's prefix to record where every
 * frame starts. read_window uses those starts to fetch and check only the frames that cover the
 * requested rows and sample range. decode_window then decodes those pieces into a caller's array.
 * A window keeps a pointer to its FrameIndex, so the index must outlive it, and for a file the
 * window owns the buffers its frames were read into.
 */
#include "src/container/read/window.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "src/common/in_order.hpp"
#include "src/common/out_of_memory.hpp"
#include "src/chunk/element.hpp"

namespace tidewell::container {

// Memory is returned as a subspan, with no copy and `buffer` left untouched. A file is read with
// pread in a loop, because one call may return fewer bytes than asked.
Outcome<std::span<const uint8_t>> Source::read(uint64_t at, size_t count, std::vector<uint8_t>& buffer) const {
  if (descriptor_ < 0) return memory_.subspan(at, count);
  buffer.resize(count);
  for (size_t done = 0; done < count;) {
    const ssize_t got = ::pread(descriptor_, buffer.data() + done, count - done, static_cast<off_t>(at + done));
    // An interrupted call read nothing, so it is simply retried at the same offset.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      return failure(Fault::Unreadable, "reading " + std::to_string(count) + " bytes at " + std::to_string(at) +
                                            ": " + std::strerror(errno));
    }
    // A zero return is the end of the file before `count` bytes arrived, which is reported as
    // Truncated rather than looping forever.
    if (got == 0) {
      return failure(Fault::Truncated, "the file ended at byte " + std::to_string(at + done) + " while being read");
    }
    done += static_cast<size_t>(got);
  }
  return std::span<const uint8_t>(buffer);
}

namespace {

// Frame prefixes are read a block at a time while frames are small, so that a file of many small
// frames takes a few reads rather than one per frame; past a frame of a sixteenth of a block, a
// prefix alone, so that a file of large frames is not read through to find them.
constexpr size_t kIndexBlock = size_t{1} << 16;

// Reads the fixed header to learn the full header size, then the whole header for the layout, then
// one frame prefix per chunk, adding each frame's size to find the next start.
Outcome<FrameIndex> index_unguarded(const Source& source) {
  std::vector<uint8_t> buffer;
  const uint64_t size = source.size();
  // The read is clamped to the file size so that a file shorter than the fixed header is not read
  // past its end; header_size judges the short span.
  auto fixed = source.read(0, static_cast<size_t>(std::min<uint64_t>(size, kFixedHeaderSize)), buffer);
  if (!fixed) return std::unexpected(fixed.error());
  auto header = header_size(*fixed);
  if (!header) return std::unexpected(header.error());
  if (*header > size) {
    return failure(Fault::Truncated, "container header is cut short: " + std::to_string(size) + " of " +
                                         std::to_string(*header) + " bytes");
  }
  auto head = source.read(0, *header, buffer);
  if (!head) return std::unexpected(head.error());
  auto layout = read_header(*head);
  if (!layout) return std::unexpected(layout.error());
  FrameIndex index{std::move(*layout), *header, {}};
  const uint64_t chunks = index.layout.chunks(), rows = index.layout.rows();
  uint64_t at = *header;
  // Every frame takes at least min_frame_size bytes, which bounds what the count may reserve.
  if (chunks > (size - at) / min_frame_size(index.layout.version)) {
    return failure(Fault::Truncated, "container is cut short: it declares " + std::to_string(chunks) +
                                         " chunks, but only " + std::to_string(size - at) +
                                         " bytes follow its header");
  }
  index.starts.reserve(chunks + 1);
  // starts ends up with chunks + 1 entries, so frame_size(i) is the difference of neighbours.
  index.starts.push_back(at);
  std::span<const uint8_t> block;
  uint64_t block_at = 0, last = 0;
  for (uint64_t i = 0; i < chunks; ++i) {
    // The prefix is clamped so that a final frame shorter than a prefix is not read past the end.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kFramePrefixSize, size - at));
    // The cached block is reused while the whole prefix lies inside it. The empty initial block
    // forces the first read.
    if (at < block_at || at + want > block_at + block.size()) {
      // The previous frame's size picks the read: above 4096 bytes, just the prefix; otherwise a
      // 64 KiB block. Frames of 1000 bytes thus get about 65 prefixes per read.
      const size_t ahead = last > kIndexBlock / 16 ? want : kIndexBlock;
      auto read = source.read(at, static_cast<size_t>(std::min<uint64_t>(ahead, size - at)), buffer);
      if (!read) return std::unexpected(read.error());
      block = *read;
      block_at = at;
    }
    auto frame = frame_size(block.subspan(at - block_at, want), index.layout, i);
    if (!frame) return std::unexpected(frame.error());
    if (*frame > size - at) {
      return failure(Fault::Truncated, chunk_name(i, rows) + ": cut short, " + std::to_string(size - at) + " of " +
                                           std::to_string(*frame) + " bytes");
    }
    at += *frame;
    last = *frame;
    index.starts.push_back(at);
  }
  // Bytes left over after the declared chunks make the container Damaged, not Truncated.
  if (at != size) return failure(Fault::Damaged, std::to_string(size - at) + " unexpected bytes after the last chunk");
  return index;
}

}  // namespace

Outcome<FrameIndex> index_frames(const Source& source) {
  return catch_out_of_memory(kOutOfMemory, [&] { return index_unguarded(source); });
}

// Checks the range and every row before anything is allocated. Frames are laid out block by block,
// all rows of one block adjacent, so chunk = block * rows + row. With 1000 samples per chunk, 4
// rows, row 2 and samples 1500 to 3200, the window needs blocks 1 to 3, which are chunks 6, 10 and
// 14.
Outcome<Window> read_window(const FrameIndex& index, const Source& source, std::span<const uint64_t> rows,
                            uint64_t start, uint64_t stop) {
  const Layout& layout = index.layout;
  if (!(start <= stop && stop <= layout.length())) {
    return failure(Fault::InvalidSetting, "a window of samples " + std::to_string(start) + " to " +
                                              std::to_string(stop) + " of a length of " +
                                              std::to_string(layout.length()));
  }
  for (const uint64_t row : rows) {
    if (row >= layout.rows()) {
      return failure(Fault::InvalidSetting,
                     "row " + std::to_string(row) + " of " + std::to_string(layout.rows()) + " rows");
    }
  }
  return catch_out_of_memory(kOutOfMemory, [&]() -> Outcome<Window> {
    Window w;
    w.index_ = &index;
    w.rows_.assign(rows.begin(), rows.end());
    w.start_ = start;
    w.stop_ = stop;
    // An empty window reads no frames, which also keeps stop - 1 from wrapping below zero when
    // stop is 0.
    if (start == stop || rows.empty()) return w;
    const uint64_t chunk = layout.chunk_samples, all = layout.rows();
    std::vector<uint8_t> unused;  // memory is read in place
    for (uint64_t block = start / chunk; block <= (stop - 1) / chunk; ++block) {
      for (uint64_t i = 0; i < rows.size(); ++i) {
        const uint64_t at = block * all + rows[i];
        // For a file, each frame gets its own heap vector behind a unique_ptr, so its address
        // stays put as bytes_ grows and the pieces that point into it stay valid.
        std::vector<uint8_t>& buffer =
            source.in_memory() ? unused : *w.bytes_.emplace_back(std::make_unique<std::vector<uint8_t>>());
        auto bytes = source.read(index.starts[at], index.frame_size(at), buffer);
        if (!bytes) return std::unexpected(bytes.error());
        auto frame = read_frame(*bytes, layout, at);
        if (!frame) return std::unexpected(frame.error());
        // i is the position in the output, so a repeated row yields separate pieces, each written
        // to its own output row.
        w.pieces_.push_back({at, i, std::move(*frame)});
      }
    }
    return w;
  });
}

Outcome<void> decode_window(const Window& w, void* out, unsigned threads) {
  const Layout& layout = w.index_->layout;
  const size_t element = layout.element_size();
  const uint64_t width = w.stop_ - w.start_;
  return catch_out_of_memory(kOutOfMemory, [&] {
    return run_in_order(
        w.pieces_.size(), threads,
        [&](uint64_t k) -> Outcome<void> {
          const auto& piece = w.pieces_[k];
          // The block comes from the chunk index. The end uses the frame's own sample count, since
          // a last block may be shorter than chunk_samples.
          const uint64_t block = piece.index / layout.rows();
          const uint64_t begin = block * layout.chunk_samples, end = begin + piece.frame.samples;
          // For example, start 1500, stop 3200 and a chunk covering 1000 to 2000 give low 1500 and
          // high 2000, written from column 500 of the output row.
          const uint64_t low = std::max(w.start_, begin), high = std::min(w.stop_, end);
          uint8_t* const to = static_cast<uint8_t*>(out) + (piece.row * width + (low - w.start_)) * element;
          // A chunk wholly inside the window is decoded straight into the output.
          if (low == begin && high == end) return decode_frame(piece.frame, layout, piece.index, to);
          return catch_out_of_memory(kOutOfMemory, [&]() -> Outcome<void> {
            // A chunk cut by an edge is decoded whole into scratch memory, and only samples [low,
            // high) are copied out.
            std::vector<uint8_t, Uninitialised<uint8_t>> whole(piece.frame.samples * element);
            auto done = decode_frame(piece.frame, layout, piece.index, whole.data());
            if (!done) return done;
            std::memcpy(to, whole.data() + (low - begin) * element, (high - low) * element);
            return {};
          });
        },
        [](uint64_t, Outcome<void> decoded) { return decoded; });
  });
}

}  // namespace tidewell::container
