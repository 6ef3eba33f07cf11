/*
 * Reads a container from untrusted bytes in stages: header_size sizes the header from its fixed
 * part, read_header checks its checksum and then its fields, frame_size and read_frame check each
 * frame's prefix, checksum, gap record and engine section, and check walks every frame in turn.
 * decode_checked then decodes checked frames into a caller's buffer on several threads, decode
 * joins the two steps, and describe summarises each frame without decoding. Checked frames hold
 * spans into the bytes, so the bytes must outlive them. Each public entry wraps an unguarded
 * worker so that a failed allocation comes back as an error.
 */
#include "src/container/read/reader.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <optional>
#include <utility>

#include "src/engines/wavelet/buffer/buffer_format.hpp"
#include "src/common/byte_io.hpp"
#include "src/common/code_table.hpp"
#include "src/common/in_order.hpp"
#include "src/common/out_of_memory.hpp"
#include "src/container/crc32c.hpp"
#include "src/container/engines.hpp"
#include "src/container/read/engine_readers.hpp"
#include "src/engines/predictive/read/decode.hpp"
#include "src/engines/predictive/read/section.hpp"

namespace tidewell::container {
namespace {

// Two little-endian 32-bit halves, the low one first.
uint64_t load_le64(const uint8_t* p) { return load_le32(p) | uint64_t{load_le32(p + 4)} << 32; }

std::string hex32(uint32_t v) {
  // Room for "0x", eight hex digits and the terminating NUL.
  char buf[11];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// Version 1 headers have their own fixed size; every later version shares kFixedHeaderSize.
size_t fixed_size(uint8_t version) { return version == 1 ? kFixedHeaderSizeV1 : kFixedHeaderSize; }

}  // namespace

// Version 1 frames hold a bare buffer, later ones the section of one of the engines.
size_t min_frame_size(uint8_t version) {
  // Starts from kHeaderSize, the least a version 1 bare buffer takes, and for later versions
  // lowers it to the smallest minimum among the engines that version allows, so the bound never
  // exceeds kHeaderSize.
  size_t section = kHeaderSize;
  if (version != 1) {
    for (const EngineRow& row : kEngines) {
      if (row.first_version <= version) section = std::min(section, engine_reader(row.code).min_section);
    }
  }
  return min_frame_prefix(version) + section;
}

Outcome<size_t> header_size(std::span<const uint8_t> fixed) {
  // kFixedHeaderSize bytes are asked for whatever the version, since the rank and metadata length
  // are read at bytes 6 and 28.
  if (fixed.size() < kFixedHeaderSize) {
    return failure(Fault::Truncated, "container header is cut short: " + std::to_string(fixed.size()) + " bytes");
  }
  if (!std::equal(kMagic.begin(), kMagic.end(), fixed.begin())) {
    return failure(Fault::Damaged, "not a tidewell container (bad magic)");
  }
  const uint8_t version = fixed[4];
  if (version < kFirstVersion || version > kVersion) {
    return failure(Fault::Damaged, "container version " + std::to_string(version) +
                                       " is not supported (this reader knows 1 to " + std::to_string(kVersion) + ")");
  }
  const size_t rank = fixed[6];
  const uint32_t metadata = load_le32(&fixed[28]);
  // Rank and metadata length are bounded before they enter the sum, so it cannot overflow; rank 2
  // and 10 bytes of metadata add 16 + 10 to the fixed part and the checksum.
  if (rank == 0 || rank > kMaxRank) {
    return failure(Fault::Damaged,
                   "container header: rank " + std::to_string(rank) + " is outside 1 to " + std::to_string(kMaxRank));
  }
  if (metadata > kMaxMetadataBytes) {
    return failure(Fault::Damaged, "container header: metadata of " + std::to_string(metadata) + " bytes exceeds " +
                                       std::to_string(kMaxMetadataBytes));
  }
  return fixed_size(version) + 8 * rank + metadata + kChecksumSize;
}

Outcome<Layout> read_header(std::span<const uint8_t> bytes) {
  auto size = header_size(bytes);
  if (!size) return std::unexpected(size.error());
  if (bytes.size() < *size) {
    return failure(Fault::Truncated, "container header is cut short: " + std::to_string(bytes.size()) + " of " +
                                         std::to_string(*size) + " bytes");
  }
  const uint8_t* p = bytes.data();
  // The checksum is the last kChecksumSize bytes and covers everything before them; it is checked
  // before any field is used.
  const uint32_t stored = load_le32(p + *size - kChecksumSize);
  const uint32_t computed = crc32c(bytes.first(*size - kChecksumSize));
  if (stored != computed) {
    return failure(Fault::Damaged, "container header is damaged: checksum " + hex32(stored) + " stored, " +
                                       hex32(computed) + " computed");
  }
  Layout layout;
  // Enum bytes are cast without a test here; layout_problem at the end rejects unknown codes.
  layout.version = p[4];
  layout.dtype = static_cast<DType>(p[5]);
  layout.cutoff = p[7];
  layout.target = {static_cast<TargetKind>(p[8]), std::bit_cast<double>(load_le64(p + 12))};
  layout.chunk_samples = load_le64(p + 20);
  // Version 1 has no engine byte, flags or fill value, so bytes 9 to 11 must be zero.
  if (layout.version == 1) {
    if (p[9] != 0 || p[10] != 0 || p[11] != 0) {
      return failure(Fault::Damaged, "container header: reserved bytes are not zero");
    }
    layout.engine = Engine::Wavelet;  // the only engine then
  } else {
    layout.engine = static_cast<Engine>(p[9]);
    if ((p[10] & ~kFlagFill) != 0 || p[11] != 0) {
      return failure(Fault::Damaged, "container header: reserved bits are not zero");
    }
    // The fill field must be zero when the flag is clear, so a header without a fill value has one
    // encoding.
    const uint64_t fill = load_le64(p + 32);
    if (p[10] & kFlagFill) {
      layout.fill_bits = fill;
    } else if (fill != 0) {
      return failure(Fault::Damaged, "container header: a fill value without the flag that declares it");
    }
  }
  const size_t rank = p[6], fixed = fixed_size(layout.version);
  // The shape's 8-byte axes follow the fixed part and the metadata follows them; header_size
  // already counted both.
  for (size_t i = 0; i < rank; ++i) layout.shape.push_back(load_le64(p + fixed + 8 * i));
  const uint8_t* metadata = p + fixed + 8 * rank;
  layout.metadata.assign(reinterpret_cast<const char*>(metadata), load_le32(p + 28));
  if (auto problem = layout_problem(layout)) return failure(Fault::Damaged, "container header: " + *problem);
  return layout;
}

Outcome<size_t> frame_size(std::span<const uint8_t> prefix, const Layout& layout, uint64_t index) {
  const uint64_t rows = layout.rows();
  if (prefix.size() < kFramePrefixSize) {
    return failure(Fault::Truncated, chunk_name(index, rows) + ": cut short, " + std::to_string(prefix.size()) +
                                         " of " + std::to_string(kFramePrefixSize) + " prefix bytes");
  }
  // The prefix's first 4 bytes give the body length, prefix excluded; the checksum follows at byte
  // 4.
  const size_t size = kFramePrefixSize + load_le32(prefix.data());
  // check's bound on the chunk count assumes every frame takes at least min_frame_size bytes, and
  // this test makes that hold.
  if (size < min_frame_size(layout.version)) {
    return failure(Fault::Damaged,
                   chunk_name(index, rows) + ": frame of " + std::to_string(size) + " bytes is shorter than any chunk");
  }
  return size;
}

Outcome<Frame> read_frame(std::span<const uint8_t> bytes, const Layout& layout, uint64_t index, bool verify) {
  const uint64_t rows = layout.rows();
  const std::string name = chunk_name(index, rows) + ": ";
  auto size = frame_size(bytes, layout, index);
  if (!size) return std::unexpected(size.error());
  if (bytes.size() < *size) {
    return failure(Fault::Truncated,
                   name + "cut short, " + std::to_string(bytes.size()) + " of " + std::to_string(*size) + " bytes");
  }
  const auto body = bytes.subspan(kFramePrefixSize, *size - kFramePrefixSize);
  if (verify) {
    std::array<uint8_t, 8> index_bytes;
    // The index is folded into the checksum ahead of the body, so an intact frame moved to another
    // position fails.
    for (int i = 0; i < 8; ++i) index_bytes[i] = static_cast<uint8_t>(index >> (8 * i));
    const uint32_t stored = load_le32(bytes.data() + 4), computed = crc32c(body, crc32c(index_bytes));
    if (stored != computed) {
      return failure(Fault::Damaged,
                     name + "damaged: checksum " + hex32(stored) + " stored, " + hex32(computed) + " computed");
    }
  }
  // index / rows is the block, since chunks are stored block major; rows is never zero here, as a
  // layout without rows has no chunks. The engine starts as Wavelet, which is what version 1
  // frames hold.
  Frame frame{{}, Engine::Wavelet, {}, layout.block_length(index / rows), *size, {}};
  size_t pos = 0;
  // The body opens with the gap record; pos ends where the engine's data begins.
  auto gaps = read_gaps(body, pos, frame.samples, layout, frame.sentinel_bits);
  if (!gaps) return failure(Fault::Damaged, name + gaps.error());
  frame.gaps = std::move(*gaps);
  Outcome<void> checked;
  if (layout.version == 1) {
    auto section = wavelet::check_bare_buffer(body.subspan(pos), frame.samples);
    if (section) frame.wavelet = *section;
    else checked = std::unexpected(section.error());
  } else {
    if (pos == body.size()) return failure(Fault::Damaged, name + "ends before its engine byte");
    // engine_in is tested before engine_reader, which assumes a known code.
    frame.engine = static_cast<Engine>(body[pos]);
    if (!engine_in(frame.engine, layout.version)) {
      return failure(Fault::Damaged, name + "engine code " + std::to_string(body[pos]) + " is unknown");
    }
    // The section given to the engine starts after the engine byte.
    checked = engine_reader(frame.engine).check(body.subspan(pos + 1), frame.samples, layout.dtype, frame);
  }
  // The engine's fault kind is kept and its message prefixed with the chunk's name.
  if (!checked) return failure(checked.error().fault, name + checked.error().message);
  return frame;
}

Outcome<void> decode_frame(const Frame& frame, const Layout& layout, uint64_t index, void* out) {
  // The engine writes every sample first; restore_gaps then overwrites each run with its
  // non-finite value, fill value or sentinel. value_or(0) never reaches a fill run, since
  // read_gaps rejects fill runs without a declared fill value.
  auto done = engine_reader(frame.engine).decode(frame, layout.dtype, out);
  if (!done) return failure(done.error().fault, chunk_name(index, layout.rows()) + ": " + done.error().message);
  with_element(layout.dtype, [&]<class T>(T) { restore_gaps(frame.gaps, layout.fill_bits.value_or(0), frame.sentinel_bits, static_cast<T*>(out)); });
  return {};
}

static Outcome<Checked> check_unguarded(std::span<const uint8_t> bytes, bool verify) {
  auto layout = read_header(bytes);
  if (!layout) return std::unexpected(layout.error());
  // header_size cannot fail here, since read_header already ran it on the same bytes.
  Checked w{std::move(*layout), *header_size(bytes), {}};
  const uint64_t chunks = w.layout.chunks();
  // read_header ensured the bytes hold the whole header, so bytes.size() - pos cannot wrap; with
  // 1000 bytes left and a 20-byte minimum frame, at most 50 chunks can fit.
  size_t pos = w.header_size;
  // Every frame takes at least min_frame_size bytes, which bounds what the count may reserve.
  if (chunks > (bytes.size() - pos) / min_frame_size(w.layout.version)) {
    return failure(Fault::Truncated, "container is cut short: it declares " + std::to_string(chunks) +
                                         " chunks, but only " + std::to_string(bytes.size() - pos) +
                                         " bytes follow its header");
  }
  w.frames.reserve(chunks);
  for (uint64_t index = 0; index < chunks; ++index) {
    // Frames lie back to back, each starting where the previous ended and handed the rest of the
    // bytes.
    auto frame = read_frame(bytes.subspan(pos), w.layout, index, verify);
    if (!frame) return std::unexpected(frame.error());
    pos += frame->size;
    w.frames.push_back(std::move(*frame));
  }
  if (pos != bytes.size()) {
    return failure(Fault::Damaged, std::to_string(bytes.size() - pos) + " unexpected bytes after the last chunk");
  }
  return w;
}

static Outcome<void> decode_checked_unguarded(const Checked& w, void* out, unsigned threads) {
  const uint64_t rows = w.layout.rows();
  const size_t element = w.layout.element_size();
  // Largest frames first: a frame takes time in proportion to its bytes, so the frames still
  // running when the others are done are the short ones and no thread waits long on a big one.
  // The order is the same for any number of threads, and of the damaged frames the first in the
  // container is reported; frames after one known to be damaged are not decoded.
  std::vector<uint64_t> order(w.frames.size());
  for (uint64_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stable, so frames of equal size keep their index order.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint64_t a, uint64_t b) { return w.frames[a].size > w.frames[b].size; });
  std::optional<std::pair<uint64_t, Error>> first;
  std::atomic<uint64_t> first_index{UINT64_MAX};  // first's index, for the workers
  const auto done = run_in_order(
      order.size(), threads,
      [&](uint64_t k) -> Outcome<void> {
        const uint64_t index = order[k], row = index % rows, block = index / rows;
        // Frames after the earliest failure known so far are skipped as successes. first_index
        // only decreases, so every frame before the earliest damaged one is still decoded; relaxed
        // order suffices, as a stale value only costs a skip.
        if (index > first_index.load(std::memory_order_relaxed)) return {};
        // Row r, block b starts at element r * length + b * chunk_samples: with length 10 and
        // chunk 4, row 1, block 2 starts at element 18.
        uint8_t* const at =
            static_cast<uint8_t*>(out) + (row * w.layout.length() + block * w.layout.chunk_samples) * element;
        return catch_out_of_memory(kOutOfMemory,
                                   [&] { return decode_frame(w.frames[index], w.layout, index, at); });
      },
      [&](uint64_t k, Outcome<void> decoded) -> Outcome<void> {
        // Keeps the failure with the smallest chunk index, whatever order the results come in.
        if (!decoded && (!first || order[k] < first->first)) {
          first.emplace(order[k], decoded.error());
          first_index.store(order[k], std::memory_order_relaxed);
        }
        return {};
      });
  // A failure of run_in_order itself is returned ahead of any frame's.
  if (!done) return done;
  if (first) return std::unexpected(first->second);
  return {};
}

static Outcome<Decoded> decode_unguarded(std::span<const uint8_t> bytes, unsigned threads) {
  // Checksums are always verified before decoding.
  auto w = check(bytes, true);
  if (!w) return std::unexpected(w.error());
  // The frames justify this much: each was checked to hold its samples.
  Decoded d{w->layout, {}};
  // Left unzeroed by the Uninitialised allocator; every element is written by its frame.
  d.data.resize(w->layout.elements() * w->layout.element_size());
  auto done = decode_checked(*w, d.data.data(), threads);
  if (!done) return std::unexpected(done.error());
  return d;
}

static Outcome<Description> describe_unguarded(std::span<const uint8_t> bytes, bool verify) {
  auto w = check(bytes, verify);
  if (!w) return std::unexpected(w.error());
  Description d{w->layout, w->header_size, {}};
  const uint64_t rows = w->layout.rows();
  d.chunks.reserve(w->frames.size());
  for (uint64_t index = 0; index < w->frames.size(); ++index) {
    const Frame& f = w->frames[index];
    // Non-finite runs are every kind other than fill and sentinel.
    const auto non_finite_runs = static_cast<uint64_t>(std::count_if(f.gaps.begin(), f.gaps.end(), [](const GapRun& g) {
      return g.kind != GapKind::Fill && g.kind != GapKind::Sentinel;
    }));
    // Unread where the stream's first fields are damaged (a description need not verify).
    const auto coding = f.engine == Engine::Predictive
                            ? predictive::mapping_of(f.predictive, predictive::sample_type(w->layout.dtype))
                            : std::expected<predictive::Mapping, DecodeError>{};
    // Row and block come back from the index as index % rows and index / rows.
    d.chunks.push_back({index % rows, index / rows, f.samples, f.engine, f.wavelet.header, f.wavelet.mapping,
                        coding.value_or(predictive::Mapping{}), f.size, non_finite_runs,
                        gap_samples(f.gaps, GapKind::NaN), gap_samples(f.gaps, GapKind::Fill),
                        gap_samples(f.gaps, GapKind::Sentinel), f.sentinel_bits});
  }
  return d;
}

Outcome<Checked> check(std::span<const uint8_t> bytes, bool verify) {
  // Allocation failures inside the worker come back as an error built from kOutOfMemory instead of
  // an exception.
  return catch_out_of_memory(kOutOfMemory,
                             [&] { return check_unguarded(bytes, verify); });
}

Outcome<void> decode_checked(const Checked& w, void* out, unsigned threads) {
  return catch_out_of_memory(kOutOfMemory,
                             [&] { return decode_checked_unguarded(w, out, threads); });
}

Outcome<Decoded> decode(std::span<const uint8_t> bytes, unsigned threads) {
  return catch_out_of_memory(kOutOfMemory,
                             [&] { return decode_unguarded(bytes, threads); });
}

Outcome<Description> describe(std::span<const uint8_t> bytes, bool verify) {
  return catch_out_of_memory(kOutOfMemory,
                             [&] { return describe_unguarded(bytes, verify); });
}

}  // namespace tidewell::container
