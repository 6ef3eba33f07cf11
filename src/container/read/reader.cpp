#include "src/container/read/reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "src/common/byte_io.hpp"
#include "src/container/crc32c.hpp"
#include "src/buffer/read/decompressor.hpp"
#include "src/buffer/buffer_format.hpp"
#include "src/common/out_of_memory.hpp"

namespace tidewell::container {
namespace {

uint64_t load_le64(const uint8_t* p) { return load_le32(p) | uint64_t{load_le32(p + 4)} << 32; }

std::string hex32(uint32_t v) {
  char buf[11];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

}  // namespace

static Outcome<Checked> check_unguarded(std::span<const uint8_t> bytes, bool verify) {
  auto layout = read_header(bytes);
  if (!layout) return std::unexpected(layout.error());
  Checked w{std::move(*layout), *header_size(bytes), {}};
  const uint64_t chunks = w.layout.chunks(), rows = w.layout.rows();
  size_t pos = w.header_size;
  // Every frame takes at least kMinFrameSize bytes, which bounds what the count may reserve.
  if (chunks > (bytes.size() - pos) / kMinFrameSize) {
    return failure(Fault::Truncated, "container is cut short: it declares " + std::to_string(chunks) +
                                         " chunks, but only " + std::to_string(bytes.size() - pos) +
                                         " bytes follow its header");
  }
  w.frames.reserve(chunks);
  for (uint64_t index = 0; index < chunks; ++index) {
    auto frame = read_frame(bytes.subspan(pos), index, rows, w.layout.block_length(index / rows), verify);
    if (!frame) return std::unexpected(frame.error());
    pos += frame->size;
    w.frames.push_back(std::move(*frame));
  }
  if (pos != bytes.size()) {
    return failure(Fault::Damaged, std::to_string(bytes.size() - pos) + " unexpected bytes after the last chunk");
  }
  return w;
}

namespace {

template <class T>
Outcome<void> decode_all(const Checked& w, T* out) {
  const uint64_t rows = w.layout.rows();
  for (uint64_t index = 0; index < w.frames.size(); ++index) {
    const uint64_t row = index % rows, block = index / rows;
    T* const first = out + row * w.layout.length() + block * w.layout.chunk_samples;
    auto done = decode_frame(w.frames[index], index, rows, first);
    if (!done) return done;
  }
  return {};
}

}  // namespace

static Outcome<void> decode_checked_unguarded(const Checked& w, void* out) {
  return w.layout.dtype == DType::Float32 ? decode_all(w, static_cast<float*>(out))
                                          : decode_all(w, static_cast<double*>(out));
}

Outcome<size_t> header_size(std::span<const uint8_t> fixed) {
  if (fixed.size() < kFixedHeaderSize) {
    return failure(Fault::Truncated, "container header is cut short: " + std::to_string(fixed.size()) + " bytes");
  }
  if (!std::equal(kMagic.begin(), kMagic.end(), fixed.begin())) {
    return failure(Fault::Damaged, "not a tidewell container (bad magic)");
  }
  if (fixed[4] != kVersion) {
    return failure(Fault::Damaged,
                   "container version " + std::to_string(fixed[4]) + " is not supported (this reader knows 1)");
  }
  const size_t rank = fixed[6];
  const uint32_t metadata = load_le32(&fixed[28]);
  if (rank == 0 || rank > kMaxRank) {
    return failure(Fault::Damaged,
                   "container header: rank " + std::to_string(rank) + " is outside 1 to " + std::to_string(kMaxRank));
  }
  if (metadata > kMaxMetadataBytes) {
    return failure(Fault::Damaged, "container header: metadata of " + std::to_string(metadata) + " bytes exceeds " +
                                       std::to_string(kMaxMetadataBytes));
  }
  return kFixedHeaderSize + 8 * rank + metadata + kChecksumSize;
}

Outcome<Layout> read_header(std::span<const uint8_t> bytes) {
  auto size = header_size(bytes);
  if (!size) return std::unexpected(size.error());
  if (bytes.size() < *size) {
    return failure(Fault::Truncated, "container header is cut short: " + std::to_string(bytes.size()) + " of " +
                                         std::to_string(*size) + " bytes");
  }
  const uint8_t* p = bytes.data();
  const uint32_t stored = load_le32(p + *size - kChecksumSize);
  const uint32_t computed = crc32c(bytes.first(*size - kChecksumSize));
  if (stored != computed) {
    return failure(Fault::Damaged, "container header is damaged: checksum " + hex32(stored) + " stored, " +
                                       hex32(computed) + " computed");
  }
  if (p[9] != 0 || p[10] != 0 || p[11] != 0) {
    return failure(Fault::Damaged, "container header: reserved bytes are not zero");
  }
  Layout layout;
  layout.dtype = static_cast<DType>(p[5]);
  layout.cutoff = p[7];
  layout.target = {static_cast<TargetKind>(p[8]), std::bit_cast<double>(load_le64(p + 12))};
  layout.chunk_samples = load_le64(p + 20);
  const size_t rank = p[6];
  for (size_t i = 0; i < rank; ++i) layout.shape.push_back(load_le64(p + kFixedHeaderSize + 8 * i));
  const uint8_t* metadata = p + kFixedHeaderSize + 8 * rank;
  layout.metadata.assign(reinterpret_cast<const char*>(metadata), load_le32(p + 28));
  if (auto problem = layout_problem(layout)) return failure(Fault::Damaged, "container header: " + *problem);
  return layout;
}

Outcome<size_t> frame_size(std::span<const uint8_t> prefix, uint64_t index, uint64_t rows) {
  if (prefix.size() < kFramePrefixSize) {
    return failure(Fault::Truncated, chunk_name(index, rows) + ": cut short, " + std::to_string(prefix.size()) +
                                         " of " + std::to_string(kFramePrefixSize) + " prefix bytes");
  }
  const size_t size = kFramePrefixSize + load_le32(prefix.data());
  if (size < kMinFrameSize) {
    return failure(Fault::Damaged,
                   chunk_name(index, rows) + ": frame of " + std::to_string(size) + " bytes is shorter than any chunk");
  }
  return size;
}

Outcome<Frame> read_frame(std::span<const uint8_t> bytes, uint64_t index, uint64_t rows, uint64_t samples,
                         bool verify) {
  const std::string name = chunk_name(index, rows) + ": ";
  auto size = frame_size(bytes, index, rows);
  if (!size) return std::unexpected(size.error());
  if (bytes.size() < *size) {
    return failure(Fault::Truncated,
                   name + "cut short, " + std::to_string(bytes.size()) + " of " + std::to_string(*size) + " bytes");
  }
  const auto body = bytes.subspan(kFramePrefixSize, *size - kFramePrefixSize);
  if (verify) {
    std::array<uint8_t, 8> index_bytes;
    for (int i = 0; i < 8; ++i) index_bytes[i] = static_cast<uint8_t>(index >> (8 * i));
    const uint32_t stored = load_le32(bytes.data() + 4), computed = crc32c(body, crc32c(index_bytes));
    if (stored != computed) {
      return failure(Fault::Damaged,
                     name + "damaged: checksum " + hex32(stored) + " stored, " + hex32(computed) + " computed");
    }
  }
  size_t pos = 0;
  auto gaps = read_gaps(body, pos, samples);
  if (!gaps) return failure(Fault::Damaged, name + gaps.error());
  const auto buffer = body.subspan(pos);
  auto header = TidewellHeader::from_bytes(buffer);
  if (!header) return failure(header.error().fault(), name + header.error().message());
  if (header->samples != samples) {
    return failure(Fault::Damaged, name + "holds " + std::to_string(header->samples) +
                                       " samples where the layout has " + std::to_string(samples));
  }
  if (uint64_t{header->payload_len} + kHeaderSize != buffer.size()) {
    return failure(Fault::Damaged, name + "buffer of " + std::to_string(buffer.size()) + " bytes, its header says " +
                                       std::to_string(uint64_t{header->payload_len} + kHeaderSize));
  }
  if (samples > find_coder(static_cast<Coder>(header->coder))->capacity(header->payload_len)) {
    return failure(Fault::Damaged, name + "a payload of " + std::to_string(header->payload_len) +
                                       " bytes cannot hold " + std::to_string(samples) + " samples");
  }
  return Frame{std::move(*gaps), buffer, *header, *size};
}

template <class T>
Outcome<void> decode_frame(const Frame& frame, uint64_t index, uint64_t rows, T* out) {
  auto signal = decompress(frame.buffer);
  if (!signal) return failure(signal.error().fault(), chunk_name(index, rows) + ": " + signal.error().message());
  std::copy(signal->begin(), signal->end(), out);
  restore_gaps(frame.gaps, out);
  return {};
}

template Outcome<void> decode_frame<float>(const Frame&, uint64_t, uint64_t, float*);
template Outcome<void> decode_frame<double>(const Frame&, uint64_t, uint64_t, double*);

static Outcome<Decoded> decode_unguarded(std::span<const uint8_t> bytes) {
  auto w = check(bytes, true);
  if (!w) return std::unexpected(w.error());
  // The frames justify this much: each was checked to hold its samples.
  Decoded d{w->layout, std::vector<uint8_t>(w->layout.elements() * w->layout.element_size())};
  auto done = decode_checked(*w, d.data.data());
  if (!done) return std::unexpected(done.error());
  return d;
}

Outcome<void> decode_into(std::span<const uint8_t> bytes, DType dtype, uint64_t count, void* out) {
  auto w = check(bytes, true);
  if (!w) return std::unexpected(w.error());
  if (w->layout.dtype != dtype || w->layout.elements() != count) {
    return failure(Fault::InvalidSetting, "the container holds " + std::to_string(w->layout.elements()) +
                                              (w->layout.dtype == DType::Float32 ? " float32" : " float64") +
                                              " elements, not " + std::to_string(count) +
                                              (dtype == DType::Float32 ? " float32" : " float64"));
  }
  return decode_checked(*w, out);
}

static Outcome<Description> describe_unguarded(std::span<const uint8_t> bytes, bool verify) {
  auto w = check(bytes, verify);
  if (!w) return std::unexpected(w.error());
  Description d{w->layout, w->header_size, {}};
  const uint64_t rows = w->layout.rows();
  d.chunks.reserve(w->frames.size());
  for (uint64_t index = 0; index < w->frames.size(); ++index) {
    const Frame& f = w->frames[index];
    d.chunks.push_back({index % rows, index / rows, f.header.samples, f.header, f.size, f.gaps.size(),
                        gap_samples(f.gaps)});
  }
  return d;
}

Outcome<Checked> check(std::span<const uint8_t> bytes, bool verify) {
  return catch_out_of_memory(Error{Fault::OutOfMemory, "out of memory"},
                             [&] { return check_unguarded(bytes, verify); });
}

Outcome<void> decode_checked(const Checked& w, void* out) {
  return catch_out_of_memory(Error{Fault::OutOfMemory, "out of memory"},
                             [&] { return decode_checked_unguarded(w, out); });
}

Outcome<Decoded> decode(std::span<const uint8_t> bytes) {
  return catch_out_of_memory(Error{Fault::OutOfMemory, "out of memory"}, [&] { return decode_unguarded(bytes); });
}

Outcome<Description> describe(std::span<const uint8_t> bytes, bool verify) {
  return catch_out_of_memory(Error{Fault::OutOfMemory, "out of memory"},
                             [&] { return describe_unguarded(bytes, verify); });
}

}  // namespace tidewell::container
