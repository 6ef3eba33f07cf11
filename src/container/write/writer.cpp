/*
 * Writes a container as a header followed by one frame per chunk. Chunk index = block · rows +
 * row. encode_block, encode_frame and encode all check the settings against the layout, then code
 * each chunk through code_frame. code_frame loads the strided samples, lets code_chunk pick an
 * engine, and wraps the result in a checksummed frame. encode spreads chunks over threads but
 * still emits frames in chunk order.
 */
#include "src/container/write/writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "src/common/in_order.hpp"
#include "src/common/out_of_memory.hpp"
#include "src/container/crc32c.hpp"
#include "src/chunk/element.hpp"
#include "src/container/write/engine_writers.hpp"
#include "src/chunk/samples.hpp"
#include "src/container/write/gaps.hpp"
#include "src/container/write/engine_choice.hpp"

namespace tidewell::container {
namespace {


// Little-endian: the low byte comes first.
void put_u64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Returns a message for the first problem found, or nothing when the settings can code this
// layout.
std::optional<std::string> settings_problem(const Layout& layout, const Settings& settings) {
  const CompressionOptions& o = settings.options;
  if (static_cast<uint8_t>(o.method) >= kMethods.size()) {
    return "method code " + std::to_string(static_cast<uint8_t>(o.method)) + " is unknown";
  }
  if (o.scale < kMinScale || o.scale > kMaxScale) return "scale " + std::to_string(o.scale) + " is outside 6 to 12";
  // An explicit predictive engine cannot honour wavelet-only options, so they are refused rather
  // than ignored.
  if (settings.engine == Engine::Predictive && !wavelet_choices(o).empty()) {
    return wavelet_choices(o) + " set how the wavelet engine codes; the predictive engine, asked for, has no such "
           "options";
  }
  // These four values are written into the header by make_layout, so frames coded with other
  // values would not match it.
  if (settings.chunk_samples != layout.chunk_samples || static_cast<uint8_t>(o.cutoff) != layout.cutoff ||
      settings.engine != layout.engine || settings.fill_bits != layout.fill_bits) {
    return "settings differ from the layout's chunk length, cutoff, engine or fill value";
  }
  return layout_problem(layout);
}

// One chunk's frame: body length, checksum (over the chunk index, then the body), body.
Outcome<std::vector<uint8_t>> frame(uint64_t index, const ChunkSamples& chunk, const CodedChunk& coded) {
  // The body holds the gap record, one engine byte, then the engine's section.
  std::vector<uint8_t> body;
  write_gaps(chunk, body);
  body.push_back(static_cast<uint8_t>(coded.engine));
  body.insert(body.end(), coded.section.begin(), coded.section.end());
  // The length field is 32 bits, so a larger body cannot be framed.
  if (body.size() > std::numeric_limits<uint32_t>::max()) {
    return failure(Fault::InvalidSetting, "frame exceeds 4 GiB; use shorter chunks");
  }
  std::array<uint8_t, 8> index_bytes;
  for (int i = 0; i < 8; ++i) index_bytes[i] = static_cast<uint8_t>(index >> (8 * i));
  std::vector<uint8_t> out;
  out.reserve(kFramePrefixSize + body.size());
  put_u32(out, static_cast<uint32_t>(body.size()));
  // The checksum of the index bytes seeds the one over the body, so a valid frame placed at
  // another chunk index fails its check.
  put_u32(out, crc32c(body, crc32c(index_bytes)));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The frame of chunk `index`, whose samples start at `first` (an element of the layout's type)
// and follow each other `stride` elements apart; `idle` lends threads to the engine choice.
Outcome<std::vector<uint8_t>> code_frame(const Layout& layout, const Settings& settings, uint64_t index,
                                        const void* first, int64_t stride, Idle idle = Idle{}) {
  const uint64_t rows = layout.rows();
  // Prefixes every error with the chunk's name.
  const auto named = [&](const Error& e) { return failure(e.fault, chunk_name(index, rows) + ": " + e.message); };
  return catch_out_of_memory(kOutOfMemory, [&]() -> Outcome<std::vector<uint8_t>> {
    // block_length gives the samples in this chunk's time block, which can be fewer than
    // chunk_samples for the last block.
    const ChunkSamples chunk = with_element(layout.dtype, [&]<class T>(T) {
      return load_chunk(static_cast<const T*>(first), stride, layout.block_length(index / rows), layout.dtype,
                        layout.fill_bits);
    });
    auto coded = code_chunk(engine_writers(), chunk, settings, idle);
    if (!coded) return named(coded.error());
    auto out = frame(index, chunk, *coded);
    if (!out) return named(out.error());
    return out;
  });
}

// Element (row r, sample i) of the view.
const void* element_at(const Layout& layout, const RowsView& view, uint64_t r, uint64_t i) {
  // The offset is counted in elements and then scaled to bytes. Strides are signed, so a view may
  // run backwards.
  const auto offset = static_cast<int64_t>(r) * view.row_stride + static_cast<int64_t>(i) * view.sample_stride;
  return static_cast<const uint8_t*>(view.data) + offset * static_cast<int64_t>(layout.element_size());
}

// Chunks per thread at the end of encode that are ordered by chunk_effort.
constexpr unsigned kTailPerThread = 4;
// Pairs of neighbouring samples chunk_effort looks at.
constexpr uint64_t kEffortPairs = 4096;

// How long coding chunk `index` is likely to take, relative to the array's other chunks: the
// mean bits of the steps between neighbouring samples, over pairs spread across the chunk. The
// engines spend their time per coded bit, and a chunk with large steps codes to many. It orders
// work on threads and never changes what is written.
double chunk_effort(const Layout& layout, const RowsView& view, uint64_t index) {
  const uint64_t rows = layout.rows(), block = index / rows, n = layout.block_length(block);
  if (n < 2) return 0;
  // For n = 10000: pairs = 4096 and spacing = 9999 / 4096 = 2, so the pairs start at samples 0, 2,
  // …, 8190. For n = 100: pairs = 99 and spacing = 1, so every pair is used.
  const uint64_t pairs = std::min(n - 1, kEffortPairs), spacing = (n - 1) / pairs;
  return with_element(layout.dtype, [&]<class T>(T) {
    const auto* const first =
        static_cast<const T*>(element_at(layout, view, index % rows, block * layout.chunk_samples));
    const auto at = [&](uint64_t i) {
      return static_cast<double>(first[static_cast<int64_t>(i) * view.sample_stride]);
    };
    double bits = 0;
    for (uint64_t k = 0; k < pairs; ++k) {
      const double step = std::abs(at(k * spacing + 1) - at(k * spacing));
      // log2(1 + step) is 0 for equal samples, 1 for a step of 1 and 2 for a step of 3. Non-finite
      // steps add nothing but still count in the mean.
      if (std::isfinite(step)) bits += std::log2(1 + step);
    }
    return bits / static_cast<double>(pairs);
  });
}

}  // namespace

Layout make_layout(DType dtype, std::vector<uint64_t> shape, const Settings& settings, std::string metadata) {
  return Layout{kVersion,       dtype,           std::move(shape),     settings.chunk_samples,
                static_cast<uint8_t>(settings.options.cutoff), settings.target, settings.engine,
                settings.fill_bits, std::move(metadata)};
}

// Only the current version is written, because the header fields below follow its order.
Outcome<std::vector<uint8_t>> write_header(const Layout& layout) {
  if (auto problem = layout_problem(layout)) return failure(Fault::InvalidSetting, *problem);
  if (layout.version != kVersion) return failure(Fault::InvalidSetting, "only the latest version is written");
  std::vector<uint8_t> out(kMagic.begin(), kMagic.end());
  out.push_back(kVersion);
  out.push_back(static_cast<uint8_t>(layout.dtype));
  out.push_back(static_cast<uint8_t>(layout.shape.size()));
  out.push_back(layout.cutoff);
  out.push_back(static_cast<uint8_t>(layout.target.kind));
  out.push_back(static_cast<uint8_t>(layout.engine));
  // The flag tells a reader whether the fill bits written below mean anything. Without a fill
  // value they are written as 0.
  out.push_back(layout.fill_bits ? kFlagFill : 0);
  out.push_back(0);
  // The target's value is stored as its raw double bit pattern.
  put_u64(out, std::bit_cast<uint64_t>(layout.target.value));
  put_u64(out, layout.chunk_samples);
  put_u32(out, static_cast<uint32_t>(layout.metadata.size()));
  put_u64(out, layout.fill_bits.value_or(0));
  for (const uint64_t d : layout.shape) put_u64(out, d);
  out.insert(out.end(), layout.metadata.begin(), layout.metadata.end());
  // The checksum covers every header byte before it.
  put_u32(out, crc32c(out));
  return out;
}

static std::optional<std::string> block_problem(const Layout& layout, const Settings& settings, uint64_t block) {
  if (auto problem = settings_problem(layout, settings)) return problem;
  if (block >= layout.blocks()) {
    return "block " + std::to_string(block) + " is past the " + std::to_string(layout.blocks()) + " blocks";
  }
  return std::nullopt;
}

Outcome<std::vector<uint8_t>> encode_block(const Layout& layout, const Settings& settings, uint64_t block,
                                          const RowsView& view) {
  // The block and settings are checked before any chunk is loaded.
  if (auto problem = block_problem(layout, settings, block)) return failure(Fault::InvalidSetting, *problem);
  return catch_out_of_memory(kOutOfMemory, [&]() -> Outcome<std::vector<uint8_t>> {
    std::vector<uint8_t> out;
    const uint64_t rows = layout.rows();
    for (uint64_t r = 0; r < rows; ++r) {
      // The view starts at this block, so row r's samples begin at sample 0 of the view. The chunk
      // index is still block · rows + r, which enters the frame checksum.
      auto frame = code_frame(layout, settings, block * rows + r, element_at(layout, view, r, 0), view.sample_stride);
      // The first failing row ends the block; frames already coded are dropped.
      if (!frame) return frame;
      out.insert(out.end(), frame->begin(), frame->end());
    }
    return out;
  });
}

Outcome<std::vector<uint8_t>> encode_frame(const Layout& layout, const Settings& settings, uint64_t block,
                                          uint64_t row, const RowsView& view) {
  // A single frame gets the same checks as a whole block, plus a row bound.
  if (auto problem = block_problem(layout, settings, block)) return failure(Fault::InvalidSetting, *problem);
  if (row >= layout.rows()) {
    return failure(Fault::InvalidSetting,
                   "row " + std::to_string(row) + " is past the " + std::to_string(layout.rows()) + " rows");
  }
  return code_frame(layout, settings, block * layout.rows() + row, element_at(layout, view, row, 0),
                    view.sample_stride);
}

Outcome<std::vector<uint8_t>> encode(const Layout& layout, const Settings& settings, const RowsView& view,
                                    unsigned threads) {
  if (auto problem = settings_problem(layout, settings)) return failure(Fault::InvalidSetting, *problem);
  return catch_out_of_memory(kOutOfMemory, [&]() -> Outcome<std::vector<uint8_t>> {
    auto out = write_header(layout);
    if (!out) return out;
    const uint64_t rows = layout.rows(), chunks = layout.chunks();
    // Threads run out of work only at the end, where one may wait on a long chunk the other has
    // just started. So the last few chunks go likeliest-longest first; their frames are held until
    // those before them are written, and a failure is reported at its turn, as on one thread.
    const uint64_t tail = chunks - std::min<uint64_t>(chunks, threads > 1 ? uint64_t{kTailPerThread} * threads : 0);
    std::vector<uint64_t> order(chunks - tail);
    std::vector<double> effort(order.size());
    for (uint64_t i = 0; i < order.size(); ++i) {
      order[i] = tail + i;
      effort[i] = chunk_effort(layout, view, tail + i);
    }
    // Sorted by effort, largest first. The stable sort keeps chunks of equal effort in index
    // order.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint64_t a, uint64_t b) { return effort[a - tail] > effort[b - tail]; });
    // Maps a position in the run to the chunk index coded there: unchanged before tail, taken from
    // the sorted order after it.
    const auto index_of = [&](uint64_t k) { return k < tail ? k : order[k - tail]; };
    const auto written = [&](Outcome<std::vector<uint8_t>>& frame) -> Outcome<void> {
      if (!frame) return std::unexpected(frame.error());
      out->insert(out->end(), frame->begin(), frame->end());
      return {};
    };
    // Slots are indexed by chunk index − tail, not by position, so next can write them in chunk
    // order whatever order they were coded in.
    std::vector<std::optional<Outcome<std::vector<uint8_t>>>> held(order.size());
    uint64_t next = 0;  // the first held frame not yet written
    auto done = run_in_order(
        chunks, threads,
        [&](uint64_t k, Idle& idle) {
          // The start is the first sample of the chunk's time block within row r.
          const uint64_t index = index_of(k), r = index % rows, start = index / rows * layout.chunk_samples;
          return code_frame(layout, settings, index, element_at(layout, view, r, start), view.sample_stride, idle);
        },
        [&](uint64_t k, Outcome<std::vector<uint8_t>> frame) -> Outcome<void> {
          if (k < tail) return written(frame);
          // Stores this frame, then writes every consecutive frame now ready from next on.
          held[index_of(k) - tail].emplace(std::move(frame));
          for (; next < held.size() && held[next]; ++next) {
            auto taken = written(*held[next]);
            // Each frame is released once copied, so only frames still waiting on an earlier chunk
            // stay in memory.
            held[next].reset();
            // A failed frame stops the writing at its own turn in chunk order.
            if (!taken) return taken;
          }
          return {};
        });
    if (!done) return std::unexpected(done.error());
    return out;
  });
}

Outcome<std::vector<uint8_t>> encode(const void* data, DType dtype, std::span<const uint64_t> shape,
                                    const Settings& settings, std::string metadata, unsigned threads) {
  const Layout layout = make_layout(dtype, {shape.begin(), shape.end()}, settings, std::move(metadata));
  // Rows are C-contiguous, so one row's stride is the length of the last (time) axis. An empty
  // shape gives a stride of 0.
  const int64_t length = shape.empty() ? 0 : static_cast<int64_t>(shape.back());
  return encode(layout, settings, RowsView{data, length, 1}, threads);
}

}  // namespace tidewell::container
