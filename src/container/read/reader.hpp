// The read side of the container, versions 1 to 3. Every byte is untrusted: each failure is an
// error naming the chunk and the reason, nothing is allocated that the bytes cannot justify, and
// every checksum is checked before anything is decoded. Running out of memory is an "out of
// memory" error, never an exception.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "src/engines/wavelet/buffer/header.hpp"
#include "src/common/fault.hpp"
#include "src/container/layout.hpp"
#include "src/container/read/gaps.hpp"
#include "src/engines/predictive/mapping.hpp"
#include "src/engines/wavelet/read/section.hpp"

namespace tidewell::container {

// From the first kFixedHeaderSize bytes: the size of the whole header, so that a stream reader
// knows how much more to read.
Outcome<size_t> header_size(std::span<const uint8_t> fixed);

// The header at the start of `bytes` (which may go on past it), its checksum checked.
Outcome<Layout> read_header(std::span<const uint8_t> bytes);

// The fewest bytes a frame of `version` takes, which bounds the frames that bytes can hold.
size_t min_frame_size(uint8_t version);

// From a frame's first kFramePrefixSize bytes: the size of the whole frame.
Outcome<size_t> frame_size(std::span<const uint8_t> prefix, const Layout& layout, uint64_t index);

// One chunk's frame, checked: its checksum (unless `verify` is false), its gap record, its engine
// and what the engine's check asks of its section.
struct Frame {
  std::vector<GapRun> gaps;
  Engine engine;
  wavelet::Section wavelet;  // when the wavelet engine coded the chunk
  uint64_t samples;
  size_t size;  // of the whole frame, prefix included
  std::span<const uint8_t> predictive;  // when the predictive engine did: its stream
  uint64_t sentinel_bits = 0;           // the value of its sentinel runs, if it has any
};

// Frame `index` of `layout`; `bytes` starts with the frame and may go on past it.
Outcome<Frame> read_frame(std::span<const uint8_t> bytes, const Layout& layout, uint64_t index, bool verify = true);

// Decodes a checked frame of `layout` into `out`, frame.samples elements of its dtype.
Outcome<void> decode_frame(const Frame& frame, const Layout& layout, uint64_t index, void* out);

// A whole container, structure and checksums checked (unless `verify` is false), nothing
// decoded yet: what it holds, and its frames, whose spans point into the checked bytes. Every
// frame was checked to hold its samples, so the layout's element count is justified by the
// bytes and can be allocated.
struct Checked {
  Layout layout;
  size_t header_size;
  std::vector<Frame> frames;
};
Outcome<Checked> check(std::span<const uint8_t> bytes, bool verify = true);

// Decodes checked frames into `out`: layout.elements() elements of the layout's dtype, C order;
// chunks are decoded on up to `threads` threads.
Outcome<void> decode_checked(const Checked& checked, void* out, unsigned threads = 1);

// Bytes left as the allocator gives them: every element of a decoded container is written by
// its frame, so zeroing them first would only touch every page twice.
template <class T>
struct Uninitialised : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = Uninitialised<U>;
  };
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  using std::allocator<T>::allocator;
};

struct Decoded {
  Layout layout;
  std::vector<uint8_t, Uninitialised<uint8_t>> data;  // layout.elements() elements of the layout's dtype, C order
};

// A whole container; bytes after its last frame are an error.
Outcome<Decoded> decode(std::span<const uint8_t> bytes, unsigned threads = 1);

struct ChunkInfo {
  uint64_t row;
  uint64_t block;
  uint64_t samples;
  Engine engine;
  TidewellHeader header;  // wavelet chunks: method, scale, coder, multiplier of the bare buffer
  wavelet::Mapping mapping;     // wavelet chunks: the exponent and offset the chunk was coded with
  predictive::Mapping coding;  // predictive chunks: how the samples map to the integers coded
  size_t size;            // frame bytes
  uint64_t gap_runs;      // runs and samples of non-finite values
  uint64_t gap_samples;
  uint64_t filled;  // samples equal to the fill value
  uint64_t sentinels;  // samples equal to the chunk's sentinel, and its bits
  uint64_t sentinel_bits;
};

struct Description {
  Layout layout;
  size_t header_size;
  std::vector<ChunkInfo> chunks;
};

// What a container holds, without decoding a payload; checksums are checked when `verify`.
Outcome<Description> describe(std::span<const uint8_t> bytes, bool verify);

}  // namespace tidewell::container
