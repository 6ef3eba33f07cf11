// Writes a small seed corpus for every fuzz target into <dir>/<target>/, from buffers the codec
// itself produces: valid buffers of every coder and wavelet family, a few truncated and edited
// ones, streams of both entropy coders and headers.
// Usage: seed_corpus <dir>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "src/engines/wavelet/coders/arans/arans_decode.hpp"
#include "src/engines/wavelet/coders/arans/arans_encode.hpp"
#include "src/common/byte_io.hpp"
#include "src/engines/wavelet/coders/cmodel/cmodel_decode.hpp"
#include "src/engines/wavelet/coders/cmodel/cmodel_encode.hpp"
#include "src/engines/wavelet/buffer/write/compressor.hpp"
#include "src/chunk/element.hpp"
#include "src/container/write/writer.hpp"
#include "src/engines/wavelet/buffer/header.hpp"
#include "src/engines/wavelet/buffer/write/options.hpp"
#include "hdf5/parameters.hpp"
#include "src/engines/predictive/write/encode.hpp"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace tidewell;

namespace {

// Creates the target directory on every call, so callers need not, and writes `bytes` as one file,
// replacing any earlier file of the same name.
void write(const fs::path& dir, const std::string& name, std::span<const uint8_t> bytes) {
  fs::create_directories(dir);
  // The stream is a temporary, so the file is flushed and closed when this statement ends.
  std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
}

// A few shapes and lengths: below the shortest filter, a few levels, many levels.
std::vector<std::vector<float>> signals() {
  std::vector<std::vector<float>> out;
  // Four lengths followed by a flat 50-sample signal give five signals. Indices 0 to 2 are the
  // three shortest (5, 37 and 300 samples), which several callers pick with % 3.
  for (const size_t n : {5, 37, 300, 1200}) {
    std::vector<float> s(n);
    float walk = 0;
    for (size_t i = 0; i < n; ++i) {
      // Each step adds a deterministic offset in [-0.5, 0.499] to the walk, so every run writes
      // the same corpus.
      walk += static_cast<float>((i * 2654435761u) % 1000) / 1000.0f - 0.5f;
      // A sine plus the walk, with a spike of 8 at every 97th sample starting at sample 0, so even
      // the 5-sample signal has one.
      s[i] = 2 * std::sin(0.05f * static_cast<float>(i)) + walk + (i % 97 == 0 ? 8.0f : 0.0f);
    }
    out.push_back(std::move(s));
  }
  out.push_back(std::vector<float>(50, 3.5f));  // flat
  return out;
}

std::vector<Bytes> valid_buffers() {
  std::vector<Bytes> out;
  const auto all = signals();
  // 4 methods × 3 coders × 5 signals make 60 compress calls. A failed call is dropped, so later
  // buffers move down and an index is not tied to one combination.
  for (uint8_t method = 0; method < 4; ++method) {
    for (const Coder coder : {Coder::Deflate, Coder::Arans, Coder::CModel}) {
      for (size_t s = 0; s < all.size(); ++s) {
        CompressionOptions options;
        options.method = static_cast<Method>(method);
        options.coder = coder;
        // Scale runs over 6 to 12: method 2 with signal 4 gives 6 + 6 % 7 = 12. Cutoff cycles
        // through codes 0, 1 and 2 with the signal.
        options.scale = static_cast<uint8_t>(6 + (method + s) % 7);
        options.cutoff = static_cast<Cutoff>(s % 3);
        auto buffer = compress(all[s].data(), all[s].size(), options);
        if (buffer) out.push_back(std::move(*buffer));
      }
    }
  }
  return out;
}

void decompress_seeds(const fs::path& dir, const std::vector<Bytes>& buffers) {
  for (size_t i = 0; i < buffers.size(); ++i) {
    const Bytes& b = buffers[i];
    const std::string name = "valid-" + std::to_string(i);
    write(dir, name, b);
    // Only buffers 0, 4, 8 and so on get the three damaged variants below.
    if (i % 4 != 0) continue;
    // Cut inside the payload, with the header still claiming the whole one, and with the header
    // agreeing to the cut.
    Bytes cut(b.begin(), b.begin() + static_cast<long>(kHeaderSize + (b.size() - kHeaderSize) / 2));
    // With a 52-byte header, a 152-byte buffer is cut to 52 + 100 / 2 = 102 bytes, while its
    // header still counts 100 payload bytes.
    write(dir, name + "-cut", cut);
    // The header field at offset 32 is overwritten with the shortened payload length, so this
    // variant's header matches its cut payload.
    store_le32(cut.data() + 32, static_cast<uint32_t>(cut.size() - kHeaderSize));
    write(dir, name + "-cut-agreed", cut);
    // A full copy in which only byte 12 changes.
    Bytes deeper = b;
    deeper[12] = 10;  // more levels than the encoder would choose
    write(dir, name + "-levels10", deeper);
  }
}

void header_seeds(const fs::path& dir, const std::vector<Bytes>& buffers) {
  // The header target gets the first kHeaderSize bytes of every fifth buffer (0, 5, 10, ...), so
  // each seed is a header the codec itself wrote.
  for (size_t i = 0; i < buffers.size(); i += 5) {
    write(dir, "valid-" + std::to_string(i), std::span(buffers[i]).first(kHeaderSize));
  }
}

void decode_stream_seeds(const fs::path& dir) {
  for (const size_t n : {0, 5, 6, 7, 64, 801, 3000}) {
    Bytes input(n);
    // Odd positions hold only 0 to 3, taken from i / 64, and even positions a spread byte pattern,
    // so one input mixes a narrow and a wide set of symbol values.
    for (size_t i = 0; i < n; ++i) input[i] = static_cast<uint8_t>(i % 2 ? (i / 64) & 3 : (i * 37) & 255);
    const Bytes stream = encode_stream(input);
    write(dir, "stream-" + std::to_string(n), stream);
    // Streams longer than 12 bytes also get a copy without their last 3 bytes.
    if (stream.size() > 12) write(dir, "stream-" + std::to_string(n) + "-cut", std::span(stream).first(stream.size() - 3));
  }
}

// Input of the decode_coeffs target: band count, 16-bit lengths, then the stream.
void decode_coeffs_seeds(const fs::path& dir) {
  // Cases range from no band at all, through a lone zero, a lone value and an empty band, to the
  // int16 extremes and six bands of equal runs with 70 down to 5 coefficients.
  const std::vector<std::vector<std::vector<int16_t>>> cases = {
      {},
      {{0}},
      {{5}},
      {{3, 0, -1}, {}},
      {{-32768, 32767, 0, 1}, {0, 0, 0, 2, -2}, {7, 7, 7}},
      {std::vector<int16_t>(70, 0), std::vector<int16_t>(35, 1), std::vector<int16_t>(18, -300),
       std::vector<int16_t>(9, 12), std::vector<int16_t>(5, 0), std::vector<int16_t>(5, 1000)},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    std::vector<std::span<const int16_t>> views(cases[c].begin(), cases[c].end());
    // The band count is one byte and each length two bytes, low byte first: a 70-coefficient band
    // adds 70, 0.
    Bytes input{static_cast<uint8_t>(views.size())};
    for (const auto band : views) {
      input.push_back(static_cast<uint8_t>(band.size()));
      input.push_back(static_cast<uint8_t>(band.size() >> 8));
    }
    const Bytes stream = encode_coeffs(views);
    input.insert(input.end(), stream.begin(), stream.end());
    write(dir, "bands-" + std::to_string(c), input);
    // The cut drops the last two bytes of the whole input, which lie inside the stream.
    if (stream.size() > 6) write(dir, "bands-" + std::to_string(c) + "-cut", std::span(input).first(input.size() - 2));
  }
}

// Input of the roundtrip target: six option bytes, an optional multiplier, then float32 samples.
void roundtrip_seeds(const fs::path& dir) {
  const auto all = signals();
  for (uint8_t method = 0; method < 4; ++method) {
    for (uint8_t coder = 0; coder < 4; ++coder) {
      // Only the three shortest signals are used, chosen by (method + coder) % 3.
      const auto& s = all[(method + coder) % 3];
      // Bytes in order: method; method + coder as the scale byte; coder as both the cutoff and the
      // coder index, where index 3 picks Auto; coder * 9 as the repeat byte, giving 1, 10, 19 or
      // 28 copies; the flag byte, set only for method 2.
      Bytes input{method, static_cast<uint8_t>(method + coder), coder, coder, static_cast<uint8_t>(coder * 9),
                  static_cast<uint8_t>(method == 2)};
      if (method == 2) input.insert(input.end(), {0x00, 0x00, 0x80, 0x43});  // 256.0f
      for (const float v : s) {
        const size_t at = input.size();
        input.resize(at + 4);
        // Little-endian, matching load_le_f32 in the target.
        store_le_f32(input.data() + at, v);
      }
      write(dir, "signal-" + std::to_string(method) + "-" + std::to_string(coder), input);
    }
  }
}

// Containers of every element type, with gaps and fill values, several rows and blocks, targets,
// metadata and mapped chunks; a few cut short; and the golden containers of every version.
void container_seeds(const fs::path& dir) {
  // Golden files come from a directory fixed at build time. Only .tdwc files are copied, each
  // named after its file stem.
  for (const auto& entry : fs::directory_iterator(TIDEWELL_CONTAINER_GOLDEN_DIR)) {
    if (entry.path().extension() != ".tdwc") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    write(dir, "golden-" + entry.path().stem().string(), bytes);
  }
  const auto all = signals();
  for (size_t s = 0; s < all.size(); ++s) {
    std::vector<double> x(all[s].begin(), all[s].end());
    if (x.size() > 20) {
      // Signals over 20 samples get a NaN at sample 3 and an infinity in the middle. The 5-sample
      // signal stays finite.
      x[3] = std::nan("");
      x[x.size() / 2] = HUGE_VAL;
    }
    container::Settings settings;
    // chunk_samples is 1 + n / (1, 2 or 3). Signal 2 gets 1 + 300 / 3 = 101 and takes three
    // chunks. Signals 1 and 4 take two. Signals 0 and 3 (6 for 5 samples, 1201 for 1200) fit in
    // one.
    settings.chunk_samples = 1 + x.size() / (1 + s % 3);
    settings.options.coder = static_cast<Coder>(s % 3);
    // The target kind cycles over codes 0 to 4, with value 30 for code 3 and 0.5 for the others.
    settings.target = {static_cast<TargetKind>(s % 5), s % 5 == 3 ? 30.0 : 0.5};
    const uint64_t shape[] = {x.size()};
    std::vector<float> narrow(x.begin(), x.end());
    // Odd signals are stored as float64 with a metadata string. Even ones are narrowed to float32
    // and have none.
    auto bytes = s % 2 ? container::encode(x.data(), DType::Float64, shape, settings, "{\"rate\": 1}")
                       : container::encode(narrow.data(), DType::Float32, shape, settings);
    // An encoding that fails leaves no seed.
    if (!bytes) continue;
    write(dir, "container-" + std::to_string(s), *bytes);
    write(dir, "container-" + std::to_string(s) + "-cut", std::span(*bytes).first(bytes->size() - 5));
  }
  // Two dimensions, 3 × 40 = 120 samples, in the same order as grid.
  const uint64_t rows[] = {3, 40};
  std::vector<double> grid(120);
  for (size_t i = 0; i < grid.size(); ++i) grid[i] = std::sin(0.3 * static_cast<double>(i));
  container::Settings settings;
  settings.chunk_samples = 16;
  if (auto bytes = container::encode(grid.data(), DType::Float64, rows, settings)) {
    write(dir, "container-grid", *bytes);
  }
  // Integers with a fill value, and chunks that take a mapping: tiny, huge, and on an offset.
  std::vector<int16_t> counts(300);
  // Indices above 250 hold -1, the fill value set below. The rest are 900 × sin, truncated to
  // int16, with grid repeating every 120 samples.
  for (size_t i = 0; i < counts.size(); ++i) counts[i] = i > 250 ? int16_t{-1} : static_cast<int16_t>(900 * grid[i % 120]);
  container::Settings filled;
  filled.chunk_samples = 128;
  filled.fill_bits = bits_of(int16_t{-1});
  filled.target = {TargetKind::MaxError, 2};
  const uint64_t length[] = {300};
  if (auto bytes = container::encode(counts.data(), DType::Int16, length, filled)) {
    write(dir, "container-fill-int16", *bytes);
  }
  // Four float64 containers with default settings. std::to_string prints six decimals, so 1e-9
  // appears as 0.000000, and the offset keeps those two names apart.
  for (const double scale : {1e-9, 1e300}) {
    for (const double offset : {0.0, 1e6}) {
      std::vector<double> x(120);
      for (size_t i = 0; i < x.size(); ++i) x[i] = offset + scale * grid[i];
      const uint64_t one[] = {x.size()};
      if (auto bytes = container::encode(x.data(), DType::Float64, one, container::Settings{})) {
        write(dir, "container-mapped-" + std::to_string(scale) + "-" + std::to_string(offset), *bytes);
      }
    }
  }
}

// Input of the hdf5_parameters target: a mode byte, then words. Mode 0: stored sets of both
// layouts; mode 1: a dataset (element type, fill flag, fill value, rank, shape), then a caller's words.
void hdf5_parameters_seeds(const fs::path& dir) {
  // Each word follows the mode byte as four little-endian bytes: mode 1 with word 2 gives 1, 2, 0,
  // 0, 0.
  const auto input = [](uint8_t mode, const std::vector<uint32_t>& words) {
    Bytes out{mode};
    for (const uint32_t w : words) {
      out.resize(out.size() + 4);
      store_le32(out.data() + out.size() - 4, w);
    }
    return out;
  };
  hdf5::Coding coding;
  coding.target = {TargetKind::MaxError, 0.01};
  coding.engine = container::Engine::Wavelet;
  const std::vector<uint64_t> chunk{4, 4096};
  // Words the library itself builds for a float32 dataset with chunk {4, 4096}. The seed is
  // written only if local_words succeeds.
  const auto v2 = hdf5::local_words(hdf5::coding_words(coding), DType::Float32, 0xC61C3C00, chunk);
  if (v2) write(dir, "stored-v2", input(0, *v2));
  write(dir, "stored-v1", input(0, {1, 1, 11, 0, 255, 0, 0, 0, 0, 2, 1, 700}));
  write(dir, "given-defaults", input(1, {2, 1, 0x1FFFF, 0, 2, 3, 500, 2}));
  auto given = std::vector<uint32_t>{1, 0, 0, 0, 1, 1024};
  const auto words = hdf5::coding_words(coding);
  // The coding's own words are appended after the dataset words, as a caller would pass them.
  given.insert(given.end(), words.begin(), words.end());
  write(dir, "given-target", input(1, given));
}

// Counts in volts with an offset, as a float32 recording holds them (a lattice with an offset).
std::vector<float> volts_of(const std::vector<int16_t>& counts) {
  std::vector<float> volts(counts.size());
  // The value is computed in double and rounded once to float: count 100 gives about 1.655035.
  for (size_t i = 0; i < counts.size(); ++i) volts[i] = static_cast<float>(counts[i] * 3.3 / 65535 + 1.65);
  return volts;
}

// Predictive streams of every representation behind their type and count bytes, a few cut.
void predictive_decode_seeds(const fs::path& dir) {
  const auto all = signals();
  for (size_t s = 0; s < all.size(); ++s) {
    const auto& x = all[s];
    std::vector<double> wide(x.begin(), x.end());
    std::vector<int16_t> counts(x.size());
    // Counts are 100 × sample, rounded to nearest.
    for (size_t i = 0; i < x.size(); ++i) counts[i] = static_cast<int16_t>(std::lround(100 * x[i]));
    const std::vector<float> volts = volts_of(counts);
    std::vector<float> float32_volts(x.size());  // the same in float32 arithmetic
    for (size_t i = 0; i < x.size(); ++i) {
      // Unlike volts_of, each step rounds to float, so the two lattices can differ in their last
      // bits.
      float32_volts[i] = static_cast<float>(counts[i]) * static_cast<float>(3.3 / 65535) + 1.65f;
    }
    std::vector<int32_t> shifted(x.size());  // 16-bit samples in a 32-bit file, plus an offset
    // Count 2 becomes 2 × 65536 + 3 = 131075.
    for (size_t i = 0; i < x.size(); ++i) shifted[i] = counts[i] * 65536 + 3;
    const struct {
      predictive::SampleType type;
      const void* data;
      double bound;
    } cases[] = {{predictive::SampleType::Float32, x.data(), 0.0},
                 {predictive::SampleType::Float32, x.data(), 0.01},
                 {predictive::SampleType::Float64, wide.data(), 0.0},
                 {predictive::SampleType::Int16, counts.data(), 0.0},
                 {predictive::SampleType::Int16, counts.data(), 2.0},
                 {predictive::SampleType::Float32, volts.data(), 0.0},
                 {predictive::SampleType::Float32, volts.data(), 1.2e-4},
                 {predictive::SampleType::Float32, float32_volts.data(), 0.0},
                 {predictive::SampleType::Int32, shifted.data(), 0.0},
                 {predictive::SampleType::Int32, shifted.data(), 2e5}};
    for (size_t c = 0; c < std::size(cases); ++c) {
      const auto stream = predictive::encode(cases[c].data, cases[c].type, x.size(), cases[c].bound);
      // A case the encoder refuses is skipped.
      if (!stream) continue;
      // The type byte, then the count as low and high bytes, matching the target's two-byte
      // little-endian count. All signal lengths fit in 16 bits.
      Bytes input{static_cast<uint8_t>(cases[c].type), static_cast<uint8_t>(x.size()), static_cast<uint8_t>(x.size() >> 8)};
      input.insert(input.end(), stream->begin(), stream->end());
      const std::string name = "predictive-" + std::to_string(s) + "-" + std::to_string(c);
      write(dir, name, input);
      // Every stream also gets a copy without its last 3 bytes.
      write(dir, name + "-cut", std::span(input).first(input.size() - 3));
    }
  }
}

// Input of the predictive round trip: type, bound and repeat bytes, then samples.
void predictive_roundtrip_seeds(const fs::path& dir) {
  const auto all = signals();
  for (uint8_t type = 0; type < 8; ++type) {
    // One seed per type byte 0 to 7, over signal type % 5.
    const auto& s = all[type % all.size()];
    // Bound byte 0 (lossless) for types 0, 3 and 6, otherwise 100 + 10 × type. The target's
    // integer division maps type 1's 110 to 2^((110 - 128) / 4) = 2^-4 and type 7's 170 to 2^10.
    // The repeat byte type × 5 gives 1 + 5 × type copies.
    Bytes input{type, static_cast<uint8_t>(type % 3 == 0 ? 0 : 100 + 10 * type), static_cast<uint8_t>(type * 5)};
    for (const float v : s) {
      const size_t at = input.size();
      input.resize(at + 4);
      // The float bytes are written whatever the type. For integer types the target reads these
      // same bytes as samples of that type.
      store_le_f32(input.data() + at, v);
    }
    write(dir, "samples-" + std::to_string(type), input);
  }
  std::vector<int16_t> counts(all[0].size());
  for (size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<int16_t>(std::lround(100 * all[0][i]));
  // Type byte 0, bound byte 0 (lossless) and repeat byte 0 (one copy).
  Bytes input{0, 0, 0};
  for (const float v : volts_of(counts)) {
    const size_t at = input.size();
    input.resize(at + 4);
    store_le_f32(input.data() + at, v);
  }
  write(dir, "samples-lattice", input);
}

}  // namespace

int main(int argc, char** argv) {
  // Any argument count other than one directory exits with status 2 before anything is written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <dir>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  // The buffers are built once and shared by the decompress and header seeds.
  const auto buffers = valid_buffers();
  decompress_seeds(root / "decompress_fuzz", buffers);
  header_seeds(root / "header_fuzz", buffers);
  decode_stream_seeds(root / "decode_stream_fuzz");
  decode_coeffs_seeds(root / "decode_coeffs_fuzz");
  roundtrip_seeds(root / "roundtrip_fuzz");
  container_seeds(root / "container_fuzz");
  hdf5_parameters_seeds(root / "hdf5_parameters_fuzz");
  predictive_decode_seeds(root / "predictive_decode_fuzz");
  predictive_roundtrip_seeds(root / "predictive_roundtrip_fuzz");
  return 0;
}
