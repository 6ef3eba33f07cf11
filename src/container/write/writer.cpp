#include "src/container/write/writer.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "src/buffer/write/compressor.hpp"
#include "src/container/crc32c.hpp"
#include "src/container/write/gap_fill.hpp"
#include "src/container/target/target_search.hpp"
#include "src/common/out_of_memory.hpp"

namespace tidewell::container {
namespace {

void put_u64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::optional<std::string> options_problem(const CompressionOptions& o) {
  if (static_cast<uint8_t>(o.method) >= kMethods.size()) {
    return "method code " + std::to_string(static_cast<uint8_t>(o.method)) + " is unknown";
  }
  if (o.scale < kMinScale || o.scale > kMaxScale) return "scale " + std::to_string(o.scale) + " is outside 6 to 12";
  return std::nullopt;
}

// The chunk as the codec takes it (gaps filled, narrowed to float32), and, for a target, as given.
struct ChunkSamples {
  std::vector<float> samples;
  std::vector<GapRun> gaps;
  std::vector<double> reference;
};

template <class T>
Outcome<ChunkSamples> load(const T* first, int64_t stride, size_t n, bool keep_reference) {
  ChunkSamples c{std::vector<float>(n), {}, {}};
  bool gaps = false;
  for (size_t i = 0; i < n; ++i) {
    const T v = first[static_cast<int64_t>(i) * stride];
    c.samples[i] = static_cast<float>(v);
    if (!std::isfinite(c.samples[i])) {
      if (std::isfinite(v)) {
        return failure(Fault::InvalidSetting,
                       "sample " + std::to_string(i) + " is finite but beyond the float32 range the codec stores");
      }
      gaps = true;
    }
  }
  if (gaps) c.gaps = fill_gaps(c.samples);
  if (keep_reference) {
    c.reference.resize(n);
    for (size_t i = 0; i < n; ++i) c.reference[i] = static_cast<double>(first[static_cast<int64_t>(i) * stride]);
  }
  return c;
}

Outcome<std::vector<uint8_t>> bare_buffer(const ChunkSamples& c, const Settings& settings) {
  if (settings.target.kind == TargetKind::None) {
    auto buffer = compress(c.samples.data(), c.samples.size(), settings.options);
    if (!buffer) return std::unexpected(buffer.error().error());
    return std::move(*buffer);
  }
  auto coded = encode_to_target(c.samples, c.reference, c.gaps, settings.options, settings.target,
                                settings.out_of_reach);
  if (!coded) return std::unexpected(coded.error());
  return std::move(coded->buffer);
}

// Appends one frame: body length, checksum (over the chunk index, then the body), body.
Outcome<void> append_frame(std::vector<uint8_t>& out, uint64_t index, const ChunkSamples& c,
                          const std::vector<uint8_t>& buffer) {
  std::vector<uint8_t> body;
  write_gaps(c.gaps, body);
  body.insert(body.end(), buffer.begin(), buffer.end());
  if (body.size() > std::numeric_limits<uint32_t>::max()) {
    return failure(Fault::InvalidSetting, "frame exceeds 4 GiB; use shorter chunks");
  }
  std::array<uint8_t, 8> index_bytes;
  for (int i = 0; i < 8; ++i) index_bytes[i] = static_cast<uint8_t>(index >> (8 * i));
  put_u32(out, static_cast<uint32_t>(body.size()));
  put_u32(out, crc32c(body, crc32c(index_bytes)));
  out.insert(out.end(), body.begin(), body.end());
  return {};
}

template <class T>
Outcome<std::vector<uint8_t>> encode_block_as(const Layout& layout, const Settings& settings, uint64_t block,
                                             const BlockView& view) {
  std::vector<uint8_t> out;
  const uint64_t rows = layout.rows(), n = layout.block_length(block);
  for (uint64_t r = 0; r < rows; ++r) {
    const uint64_t index = block * rows + r;
    const auto name = [&] { return chunk_name(index, rows) + ": "; };
    auto chunk = load(static_cast<const T*>(view.data) + static_cast<int64_t>(r) * view.row_stride,
                      view.sample_stride, n, settings.target.kind != TargetKind::None);
    if (!chunk) return failure(chunk.error().fault, name() + chunk.error().message);
    auto buffer = bare_buffer(*chunk, settings);
    if (!buffer) return failure(buffer.error().fault, name() + buffer.error().message);
    auto appended = append_frame(out, index, *chunk, *buffer);
    if (!appended) return failure(appended.error().fault, name() + appended.error().message);
  }
  return out;
}

}  // namespace

Layout make_layout(DType dtype, std::vector<uint64_t> shape, const Settings& settings, std::string metadata) {
  return Layout{dtype, std::move(shape), settings.chunk_samples, static_cast<uint8_t>(settings.options.cutoff),
                settings.target, std::move(metadata)};
}

Outcome<std::vector<uint8_t>> write_header(const Layout& layout) {
  if (auto problem = layout_problem(layout)) return failure(Fault::InvalidSetting, *problem);
  std::vector<uint8_t> out(kMagic.begin(), kMagic.end());
  out.push_back(kVersion);
  out.push_back(static_cast<uint8_t>(layout.dtype));
  out.push_back(static_cast<uint8_t>(layout.shape.size()));
  out.push_back(layout.cutoff);
  out.push_back(static_cast<uint8_t>(layout.target.kind));
  out.insert(out.end(), 3, 0);
  put_u64(out, std::bit_cast<uint64_t>(layout.target.value));
  put_u64(out, layout.chunk_samples);
  put_u32(out, static_cast<uint32_t>(layout.metadata.size()));
  for (const uint64_t d : layout.shape) put_u64(out, d);
  out.insert(out.end(), layout.metadata.begin(), layout.metadata.end());
  put_u32(out, crc32c(out));
  return out;
}

static Outcome<std::vector<uint8_t>> encode_block_unguarded(const Layout& layout, const Settings& settings,
                                                           uint64_t block, const BlockView& view) {
  if (auto problem = layout_problem(layout)) return failure(Fault::InvalidSetting, *problem);
  if (auto problem = options_problem(settings.options)) return failure(Fault::InvalidSetting, *problem);
  const auto cutoff = static_cast<uint8_t>(settings.options.cutoff);
  if (settings.chunk_samples != layout.chunk_samples || cutoff != layout.cutoff) {
    return failure(Fault::InvalidSetting, "settings differ from the layout's chunk length or cutoff");
  }
  if (block >= layout.blocks()) {
    return failure(Fault::InvalidSetting,
                   "block " + std::to_string(block) + " is past the " + std::to_string(layout.blocks()) + " blocks");
  }
  return layout.dtype == DType::Float32 ? encode_block_as<float>(layout, settings, block, view)
                                        : encode_block_as<double>(layout, settings, block, view);
}

static Outcome<std::vector<uint8_t>> encode_unguarded(const void* data, DType dtype, std::span<const uint64_t> shape,
                                                     const Settings& settings, std::string metadata) {
  const Layout layout = make_layout(dtype, {shape.begin(), shape.end()}, settings, std::move(metadata));
  auto out = write_header(layout);
  if (!out) return out;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const int64_t row_stride = static_cast<int64_t>(layout.length());
  for (uint64_t block = 0; block < layout.blocks(); ++block) {
    const size_t offset = block * layout.chunk_samples * layout.element_size();
    auto frames = encode_block(layout, settings, block, BlockView{bytes + offset, row_stride, 1});
    if (!frames) return std::unexpected(frames.error());
    out->insert(out->end(), frames->begin(), frames->end());
  }
  return out;
}

Outcome<std::vector<uint8_t>> encode_block(const Layout& layout, const Settings& settings, uint64_t block,
                                          const BlockView& view) {
  return catch_out_of_memory(Error{Fault::OutOfMemory, "out of memory"},
                             [&] { return encode_block_unguarded(layout, settings, block, view); });
}

Outcome<std::vector<uint8_t>> encode(const void* data, DType dtype, std::span<const uint64_t> shape,
                                    const Settings& settings, std::string metadata) {
  return catch_out_of_memory(Error{Fault::OutOfMemory, "out of memory"},
                             [&] { return encode_unguarded(data, dtype, shape, settings, std::move(metadata)); });
}

}  // namespace tidewell::container
