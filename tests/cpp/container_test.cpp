// The container: round trips with gaps, quality targets met on the decoded output, and a reader
// that refuses every damaged, cut or edited container with a reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fuzz/properties/container.hpp"
#include "src/common/byte_io.hpp"
#include "src/container/crc32c.hpp"
#include "src/chunk/element.hpp"
#include "src/container/read/reader.hpp"
#include "src/engines/wavelet/target/target_search.hpp"
#include "src/container/write/writer.hpp"
#include "src/engines/wavelet/buffer/read/decompressor.hpp"

namespace tidewell::container {
namespace {

// NaN and infinity used as gap values throughout.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Seeded, so runs repeat. "smooth" is two tones with faint noise, "noisy" is a slow tone under
// unit noise, and "spiky" is a random walk with a jump of 25 at samples 17, 348, 679, and so on
// every 331. Any other kind leaves zeros.
std::vector<double> signal(size_t n, const std::string& kind, uint32_t seed = 3) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> x(n);
  double walk = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i);
    if (kind == "smooth") x[i] = 3 * std::sin(t / 40) + std::sin(t / 7.3) + 0.01 * noise(rng);
    if (kind == "noisy") x[i] = 0.5 * std::sin(t / 20) + noise(rng);
    if (kind == "spiky") x[i] = (walk += 0.1 * noise(rng)) + (i % 331 == 17 ? 25.0 : 0.0);
  }
  return x;
}

Settings with_target(TargetKind kind, double value, uint64_t chunk = kDefaultChunkSamples,
                     Engine engine = Engine::Auto) {
  Settings s;
  s.target = {kind, value};
  s.chunk_samples = chunk;
  s.engine = engine;
  return s;
}

// Always codes float64 and always attaches the metadata string that DescribesWithoutDecoding reads
// back.
std::vector<uint8_t> encoded(const std::vector<double>& x, std::vector<uint64_t> shape, const Settings& s = {}) {
  auto out = encode(x.data(), DType::Float64, shape, s, "{\"rate\": 250}");
  EXPECT_TRUE(out) << out.error().message;
  return out ? *out : std::vector<uint8_t>{};
}

std::vector<double> decoded(const std::vector<uint8_t>& bytes) {
  auto d = decode(bytes);
  EXPECT_TRUE(d) << d.error().message;
  if (!d) return {};
  // Reads the result as float64, 8 bytes per element, whatever type the container holds.
  std::vector<double> out(d->data.size() / 8);
  std::memcpy(out.data(), d->data.data(), d->data.size());
  return out;
}

// Infinities compare with ==, so their sign must survive; any NaN matches any NaN.
bool same_or_both_nan(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

TEST(Crc32c, MatchesTheCheckValueAndContinues) {
  const std::string text = "123456789";
  const std::span bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // "123456789" is the standard CRC-32C check input, and 0xE3069283 is its published check value.
  EXPECT_EQ(crc32c(bytes), 0xE3069283u);
  // Feeding the CRC of the first four bytes as the start value of the rest gives the same result,
  // so the checksum can be run over pieces.
  EXPECT_EQ(crc32c(bytes.subspan(4), crc32c(bytes.first(4))), 0xE3069283u);
}

TEST(Container, GapsComeBackExactlyAndTheRestClose) {
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, double>> holes;  // position, value
  };
  // "long gap" has no single holes; its gap of 1000 NaN is written below.
  const std::vector<Case> cases = {
      {"none", {}},
      {"single NaN", {{100, kNaN}}},
      {"long gap", {}},
      {"infinities", {{5, kInf}, {6, -kInf}, {7, kNaN}, {900, -kInf}}},
      {"leading and trailing", {{0, kNaN}, {1, kNaN}, {1999, kInf}}},
  };
  for (const Case& c : cases) {
    std::vector<double> x = signal(2000, "smooth");
    for (auto [at, v] : c.holes) x[at] = v;
    if (std::string(c.name) == "long gap") std::fill(x.begin() + 300, x.begin() + 1300, kNaN);
    // Two rows of 1000 in chunks of 300 give four chunks per row: 300, 300, 300 and 100 samples.
    const auto back = decoded(encoded(x, {2, 1000}, with_target(TargetKind::MaxError, 0.01, 300)));
    ASSERT_EQ(back.size(), x.size()) << c.name;
    for (size_t i = 0; i < x.size(); ++i) {
      // Finite samples may move by up to 0.01; NaN and infinities must come back exactly.
      if (std::isfinite(x[i])) {
        ASSERT_LE(std::abs(back[i] - x[i]), 0.01) << c.name << " sample " << i;
      } else {
        ASSERT_TRUE(same_or_both_nan(back[i], x[i])) << c.name << " sample " << i;
      }
    }
  }
}

TEST(Container, RowsEntirelyNonFiniteAndEmptyShapes) {
  const std::vector<double> x = {kNaN, kInf, -kInf, kNaN, kNaN, 1.0, 2.0, 3.0};
  // Row 0 holds no finite sample at all, and only that row is checked here.
  const auto back = decoded(encoded(x, {2, 4}));
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(same_or_both_nan(back[i], x[i])) << i;
  // Shapes with a zero extent encode to a container that decodes to the same shape and no data.
  for (const auto& shape : std::vector<std::vector<uint64_t>>{{0}, {3, 0}, {0, 5}}) {
    auto d = decode(encoded({}, shape));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->layout.shape, shape);
    EXPECT_TRUE(d->data.empty());
  }
}

TEST(Container, Float32ComesBackAsFloat32) {
  std::vector<float> x(5000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(static_cast<float>(i) / 30.0f);
  const uint64_t shape[] = {5000};
  // 5000 samples in chunks of 1024: four full chunks and one of 904.
  auto bytes = encode(x.data(), DType::Float32, shape, with_target(TargetKind::RmsError, 1e-3, 1024));
  ASSERT_TRUE(bytes) << bytes.error().message;
  const auto d = decode(*bytes);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->layout.dtype, DType::Float32);
  ASSERT_EQ(d->data.size(), x.size() * sizeof(float));
  std::vector<float> back(x.size());
  std::memcpy(back.data(), d->data.data(), d->data.size());
  double sum_sq = 0;
  for (size_t i = 0; i < x.size(); ++i) sum_sq += (double{back[i]} - x[i]) * (double{back[i]} - x[i]);
  // The RMS over all samples cannot exceed the largest per-chunk RMS, so a target met on every
  // chunk is met on the whole.
  EXPECT_LE(std::sqrt(sum_sq / 5000), 1e-3);
}

// A container written front to back from blocks, or from each block's rows coded apart, is the
// one encode writes; a block or row past the array is refused.
TEST(Container, BlocksAndRowsCodedApartMakeTheSameBytes) {
  const std::vector<double> x = signal(3 * 2500, "spiky");
  const Settings s = with_target(TargetKind::MaxError, 0.01, 1000);
  // Three rows of 2500 in blocks of 1000 give three blocks of 1000, 1000 and 500 samples.
  const Layout layout = make_layout(DType::Float64, {3, 2500}, s, {});
  const RowsView view{x.data(), 2500, 1};
  // Both copies start from the same header bytes.
  auto by_blocks = *write_header(layout), by_rows = by_blocks;
  for (uint64_t block = 0; block < layout.blocks(); ++block) {
    // Each block's view starts at that block's first sample, 1000 elements further for each block.
    const RowsView at{x.data() + block * 1000, 2500, 1};
    const auto frames = encode_block(layout, s, block, at);
    ASSERT_TRUE(frames) << frames.error().message;
    // Appends whole blocks in block order, with the rows inside each block in row order.
    by_blocks.insert(by_blocks.end(), frames->begin(), frames->end());
    for (uint64_t row = 0; row < layout.rows(); ++row) {
      const auto frame = encode_frame(layout, s, block, row, at);
      ASSERT_TRUE(frame) << frame.error().message;
      by_rows.insert(by_rows.end(), frame->begin(), frame->end());
    }
  }
  const auto whole = encode(layout, s, view);
  // Both assemblies equal what encode writes, so encode's output is block by block with rows in
  // order inside each block.
  EXPECT_EQ(by_blocks, *whole);
  EXPECT_EQ(by_rows, *whole);
  // Blocks and rows are numbered 0 to 2, so index 3 is the first one past the end.
  EXPECT_EQ(encode_block(layout, s, 3, view).error().message, "block 3 is past the 3 blocks");
  EXPECT_EQ(encode_frame(layout, s, 0, 3, view).error().message, "row 3 is past the 3 rows");
}

// Every target on every kind of signal: met on each chunk, measured on what decode returns, in
// a few trials.
TEST(TargetSearch, MeetsEveryTargetOnEveryChunk) {
  for (const char* kind : {"smooth", "noisy", "spiky"}) {
    // 30000 samples in chunks of 8192: three full chunks and one of 5424.
    const std::vector<double> x = signal(30000, kind);
    double mean = 0;
    for (double v : x) mean += v / static_cast<double>(x.size());
    for (const auto& [target, value] : std::vector<std::pair<TargetKind, double>>{
             {TargetKind::MaxError, 0.2}, {TargetKind::MaxError, 0.02}, {TargetKind::RmsError, 0.01},
             {TargetKind::SnrDb, 40}, {TargetKind::BitsPerSample, 3}, {TargetKind::BitsPerSample, 0.5}}) {
      const uint64_t chunk = 8192;
      const auto bytes = encoded(x, {x.size()}, with_target(target, value, chunk));
      const auto back = decoded(bytes);
      const auto info = describe(bytes, true);
      ASSERT_TRUE(info);
      for (size_t c = 0; c * chunk < x.size(); ++c) {
        double max_abs = 0, sum_sq = 0, power = 0, m = 0;
        // Statistics per chunk: maximum error, sum of squared errors, and signal power about the
        // chunk's own mean.
        const size_t from = c * chunk, to = std::min(x.size(), from + chunk), n = to - from;
        for (size_t i = from; i < to; ++i) m += x[i] / static_cast<double>(n);
        for (size_t i = from; i < to; ++i) {
          max_abs = std::max(max_abs, std::abs(back[i] - x[i]));
          sum_sq += (back[i] - x[i]) * (back[i] - x[i]);
          power += (x[i] - m) * (x[i] - m);
        }
        const std::string where = std::string(kind) + " target " + std::to_string(static_cast<int>(target)) + "=" +
                                  std::to_string(value) + " chunk " + std::to_string(c);
        switch (target) {
          case TargetKind::MaxError: EXPECT_LE(max_abs, value) << where; break;
          case TargetKind::RmsError: EXPECT_LE(std::sqrt(sum_sq / n), value) << where; break;
          // 10 log10 of a power ratio is the same SNR as 20 log10 of an RMS ratio.
          case TargetKind::SnrDb: EXPECT_GE(10 * std::log10(power / sum_sq), value) << where; break;
          // The size target is read from each chunk's payload length in describe. At 3 bits a full
          // chunk of 8192 may carry up to 3072 bytes.
          default: EXPECT_LE(info->chunks[c].header.payload_len * 8.0 / n, value) << where;
        }
      }
    }
  }
}

// A float32 chunk without gaps coded to `target` with the default options.
Outcome<wavelet::TargetCoding> coded_to_target(std::span<const float> f, std::span<const double> x, const Target& target,
                                      OutOfReach reach = OutOfReach::Fail) {
  // Built once and shared by every call.
  static const CompressionOptions options;
  auto analysed = wavelet::Analysed::of(f, x, {}, options, {});
  if (!analysed) return std::unexpected(analysed.error());
  // An analysis error is returned unchanged; otherwise the chunk is coded to `target`, with
  // `reach` deciding what happens when the target is out of reach.
  return analysed->encode(target, reach);
}

TEST(TargetSearch, TakesFewTrialsAndOneCodingForErrorTargets) {
  const std::vector<double> x = signal(1 << 16, "smooth");
  // The float32 copy is what gets coded; `x` is also passed to the analysis.
  std::vector<float> f(x.begin(), x.end());
  for (const auto& [kind, value] : std::vector<std::pair<TargetKind, double>>{
           {TargetKind::MaxError, 5e-3}, {TargetKind::RmsError, 1e-3}, {TargetKind::SnrDb, 50}}) {
    auto coded = coded_to_target(f, x, {kind, value});
    ASSERT_TRUE(coded) << coded.error().message;
    // Error targets must take at most four trials and exactly one coding. The size target may take
    // up to three codings.
    EXPECT_LE(coded->trials, 4) << static_cast<int>(kind);
    EXPECT_EQ(coded->codings, 1);
  }
  auto sized = coded_to_target(f, x, {TargetKind::BitsPerSample, 2});
  ASSERT_TRUE(sized);
  EXPECT_LE(sized->codings, 3);
}

TEST(TargetSearch, RefusesWhatCannotBeReachedAndSaysWhatCan) {
  const std::vector<double> x = signal(4000, "noisy");
  // Returns the refusal message, or an empty string if encoding succeeded. Forcing the wavelet
  // engine keeps its messages from being masked by the engine choice.
  const auto refused = [&](TargetKind kind, double value) {
    auto out = encode(x.data(), DType::Float64, std::vector<uint64_t>{4000},
                      with_target(kind, value, kDefaultChunkSamples, Engine::Wavelet));
    return out ? std::string() : out.error().message;
  };
  // rfind with position 0 tests that the message starts with this text, chunk prefix included.
  EXPECT_EQ(refused(TargetKind::MaxError, 1e-9).rfind("chunk 0 (row 0, block 0): max_error=1e-09 is out of reach "
                                                      "for this chunk: the finest coding reaches ", 0), 0u);
  EXPECT_NE(refused(TargetKind::SnrDb, 200).find(" dB (16-bit coefficients"), std::string::npos);
  EXPECT_NE(refused(TargetKind::BitsPerSample, 1e-4).find("its coarsest coding takes"), std::string::npos);
}

// A size target out of reach may take the coarsest coding instead of failing; an error target out
// of reach fails whatever is asked, since any coding would break the bound.
TEST(TargetSearch, ClosestTakesTheCoarsestCodingButNeverBreaksAnErrorBound) {
  const std::vector<double> x = signal(4000, "noisy");
  std::vector<float> f(x.begin(), x.end());
  for (const auto& [kind, value] : std::vector<std::pair<TargetKind, double>>{
           {TargetKind::MaxError, 1e-9}, {TargetKind::RmsError, 1e-9}, {TargetKind::SnrDb, 200}}) {
    // Even with Closest, each error target out of reach must be refused.
    auto refused = coded_to_target(f, x, {kind, value}, OutOfReach::Closest);
    ASSERT_FALSE(refused) << static_cast<int>(kind);
    EXPECT_NE(refused.error().message.find("is out of reach"), std::string::npos);
  }
  auto coarsest = coded_to_target(f, x, {TargetKind::BitsPerSample, 1e-4}, OutOfReach::Closest);
  ASSERT_TRUE(coarsest) << coarsest.error().message;
  // The coarsest coding's payload length, read little-endian from the buffer, stays under 64
  // bytes.
  EXPECT_LT(load_le32(coarsest->buffer.data() + offset::kPayloadLen), 64u);
  Settings settings = with_target(TargetKind::BitsPerSample, 1e-4);
  settings.out_of_reach = OutOfReach::Closest;
  // Closest has to reach the same result through encode's settings.
  EXPECT_TRUE(encode(x.data(), DType::Float64, std::vector<uint64_t>{4000}, settings));
}

// ---- the reader on hostile bytes -----------------------------------------------------------

std::vector<uint8_t> sample_container() {
  // Three rows of 1000 in chunks of 400 give nine chunks of 400, 400 and 200 samples per row. The
  // NaN falls in row 0, block 0, and the infinity at 2000 is the first sample of row 2.
  std::vector<double> x = signal(3000, "spiky");
  x[10] = kNaN;
  x[2000] = kInf;
  return encoded(x, {3, 1000}, with_target(TargetKind::MaxError, 0.05, 400));
}

TEST(Reader, EveryPrefixIsRefusedWithAReason) {
  const auto bytes = sample_container();
  ASSERT_TRUE(decode(bytes));
  // Every prefix, the empty one included, must fail with a non-empty message.
  for (size_t n = 0; n < bytes.size(); ++n) {
    auto d = decode(std::span(bytes).first(n));
    ASSERT_FALSE(d) << n;
    ASSERT_FALSE(d.error().message.empty());
  }
  auto longer = bytes;
  longer.push_back(0);
  // A single extra byte gets its own message instead of passing.
  EXPECT_EQ(decode(longer).error().message, "1 unexpected bytes after the last chunk");
}

TEST(Reader, AnySingleByteDamageIsCaught) {
  const auto bytes = sample_container();
  // The fixed seed picks the same bit to flip in each byte on every run.
  std::mt19937 rng(11);
  for (size_t at = 0; at < bytes.size(); ++at) {
    auto damaged = bytes;
    damaged[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
    auto d = decode(damaged);
    ASSERT_FALSE(d) << "flip at " << at;
  }
}

TEST(Reader, NamesTheChunkAndTheReason) {
  const auto bytes = sample_container();
  const size_t header = describe(bytes, true)->header_size;
  auto damaged = bytes;
  damaged[header + 30] ^= 0x10;  // inside the first chunk's body
  EXPECT_EQ(decode(damaged).error().message.rfind("chunk 0 (row 0, block 0): damaged: checksum 0x", 0), 0u);
  damaged = bytes;
  // Byte 3 is part of the magic, which is checked before any checksum.
  damaged[3] = 'L';
  EXPECT_EQ(decode(damaged).error().message, "not a tidewell container (bad magic)");
  damaged = bytes;
  damaged[20] ^= 1;  // chunk length, caught by the header checksum
  EXPECT_EQ(decode(damaged).error().message.rfind("container header is damaged", 0), 0u);
}

// Fields edited with their checksums made good again: refused by what they say, not by the sum.
TEST(Reader, EditedFieldsWithValidChecksumsAreRefused) {
  const auto bytes = sample_container();
  const size_t header = describe(bytes, true)->header_size;
  // Recomputes the CRC32C over the header minus its last four bytes and stores it little-endian
  // there, so only the header checksum is made good again.
  const auto resealed = [&](std::vector<uint8_t> b) {
    const uint32_t crc = crc32c(std::span(b).first(header - 4));
    for (int i = 0; i < 4; ++i) b[header - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    return decode(b);
  };
  struct Edit {
    size_t at;
    uint8_t value;
    const char* reason;
  };
  // Each entry is an offset, the value written there, and text the refusal must contain.
  for (const Edit& e : std::vector<Edit>{{4, 5, "container version 5 is not supported"},
                                         {5, 9, "unknown element type"},
                                         {7, 9, "cutoff code 9 is unknown"},
                                         {8, 9, "target kind is unknown"},
                                         {9, 7, "engine code is unknown"},
                                         {10, 2, "reserved bits are not zero"},
                                         {11, 1, "reserved bits are not zero"},
                                         {33, 1, "a fill value without the flag that declares it"},
                                         {27, 0x80, "chunk length"},
                                         {47, 0xFF, "more than 2^56 elements"},
                                         {40, 0xFF, "cut short"}}) {
    auto b = bytes;
    b[e.at] = e.value;
    auto d = resealed(b);
    ASSERT_FALSE(d) << e.at;
    EXPECT_NE(d.error().message.find(e.reason), std::string::npos) << d.error().message;
  }
}

// Claims of more samples than the bytes can carry, with every checksum made good, are refused
// before anything is sized from them.
TEST(Reader, ClaimsTheBytesCannotBackAllocateNothing) {
  const std::vector<double> x = signal(1000, "smooth");
  const auto bytes = encoded(x, {1000});
  const size_t header = describe(bytes, true)->header_size;
  auto huge = bytes;
  // With 0 at 40 and 2^16 at 44, the two words read as one little-endian 64-bit value of 2^48.
  store_le32(&huge[40], 0);
  store_le32(&huge[44], 1u << 16);  // 2^48 samples in one row
  auto refused = decode(fuzz::resealed(huge));
  ASSERT_FALSE(refused);
  // Only the start of the message is fixed; the count the bytes can carry follows it.
  EXPECT_EQ(refused.error().message.rfind("container is cut short: it declares 268435456 chunks, but only", 0), 0u);

  auto claim = bytes;  // one chunk of 2^31 - 1 samples, and a bare header that agrees
  for (const size_t at : {size_t{20}, size_t{40}}) store_le32(&claim[at], 2147483647u);
  // After the prefix: the empty gap record, the engine byte, the mapping, then the bare buffer.
  store_le32(&claim[header + kFramePrefixSize + 2 + wavelet::kMappingSize + 16], 2147483647u);
  refused = decode(fuzz::resealed(claim));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("cannot hold 2147483647 samples"), std::string::npos)
      << refused.error().message;
}

// Version 2 fields edited with every checksum made good: each is refused as damage, by what it says.
TEST(Reader, HostileVersion2FramesAreDamaged) {
  // Three containers: float64 with a NaN at 5, float32 with a fill of -1, and int16 with a fill of
  // -1 and one -1 value at index 3.
  std::vector<double> x = signal(1000, "smooth");
  x[5] = kNaN;
  Settings with_fill;
  with_fill.fill_bits = bits_of(-1.0f);
  std::vector<float> narrow(x.begin(), x.end());
  std::vector<int16_t> counts(1000, 7);
  counts[3] = -1;
  const uint64_t shape[] = {1000};
  const auto plain = *encode(x.data(), DType::Float64, shape, Settings{});
  const auto filled = *encode(narrow.data(), DType::Float32, shape, with_fill);
  Settings int_fill;
  int_fill.fill_bits = bits_of(int16_t{-1});
  const auto integers = *encode(counts.data(), DType::Int16, shape, int_fill);
  struct Edit {
    const std::vector<uint8_t>* bytes;
    size_t at;  // from the first frame's body, or from the start when `header` is set
    std::vector<uint8_t> value;
    const char* reason;
    bool header = false;
  };
  // The float64 chunk's body: gap record 01 05 00 (one NaN run at 5), engine, mapping, buffer.
  for (const Edit& e : std::vector<Edit>{
           {&plain, 3, {7}, "chunk 0 (row 0, block 0): engine code 7 is unknown"},
           {&plain, 3, {0}, "engine code 0 is unknown"},
           {&plain, 4, {0xD0, 0x07}, "wavelet mapping exponent 2000 is outside -1023 to 1074"},
           {&plain, 6, {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}, "wavelet mapping offset is not finite"},
           {&plain, 6, {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}, "wavelet mapping offset is not finite"},
           {&plain, 2, {3}, "gap run 0 restores a fill value the header does not declare"},
           {&integers, 2, {0}, "gap run 0 restores a non-finite value into integers"},
           {&filled, 36, {1}, "fill value has bits beyond its element type", true},
           {&filled, 10, {0}, "a fill value without the flag that declares it", true},
       }) {
    auto b = *e.bytes;
    // Offsets are counted from the first frame's body, which starts after the header and the frame
    // prefix, or from byte 0 for header edits.
    const size_t header = *header_size(b), at = e.header ? e.at : header + kFramePrefixSize + e.at;
    std::copy(e.value.begin(), e.value.end(), b.begin() + static_cast<ptrdiff_t>(at));
    // Every edit is resealed, so each refusal has to come from the edited value and must be
    // reported as Damaged.
    auto d = decode(fuzz::resealed(b));
    ASSERT_FALSE(d) << e.reason;
    EXPECT_EQ(d.error().fault, Fault::Damaged) << e.reason;
    EXPECT_NE(d.error().message.find(e.reason), std::string::npos) << d.error().message;
  }
}

TEST(Reader, DescribesWithoutDecoding) {
  const auto bytes = sample_container();
  // Reads the layout and the per-chunk fields without decoding any sample.
  auto info = describe(bytes, true);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->layout.shape, (std::vector<uint64_t>{3, 1000}));
  EXPECT_EQ(info->layout.metadata, "{\"rate\": 250}");
  EXPECT_EQ(info->layout.target.kind, TargetKind::MaxError);
  // Nine chunks, listed block by block with rows in order inside each block, so index 3 is row 0
  // of block 1 and index 8 is row 2 of block 2, which has 200 samples.
  ASSERT_EQ(info->chunks.size(), 9u);
  EXPECT_EQ(info->chunks[3].row, 0u);
  EXPECT_EQ(info->chunks[3].block, 1u);
  EXPECT_EQ(info->chunks[8].samples, 200u);
  // Chunk 0 holds the NaN at 10; the infinity at 2000 is one run in chunk 2.
  EXPECT_EQ(info->chunks[0].gap_samples, 1u);
  EXPECT_EQ(info->chunks[8].gap_runs, 0u);
  EXPECT_EQ(info->chunks[2].gap_runs, 1u);  // sample 2000 is the first of row 2
}

// Each failure carries its kind, so that callers branch without reading the message.
TEST(Faults, EachFailureSaysWhatACallerCanDoAboutIt) {
  const auto bytes = sample_container();
  auto damaged = bytes;
  damaged[damaged.size() / 2] ^= 0x10;
  auto foreign = bytes;
  foreign[0] = 'X';
  const auto cut = std::span(bytes).first(bytes.size() - 3);
  const std::vector<double> x = signal(1000, "smooth");
  Settings bad_scale;
  bad_scale.options.scale = 13;
  const std::vector<uint64_t> shape{1000};
  const auto decoded_fault = [](std::span<const uint8_t> b) { return decode(b).error().fault; };
  const auto encoded_fault = [&](const Settings& s) {
    return encode(x.data(), DType::Float64, shape, s).error().fault;
  };
  EXPECT_EQ(decoded_fault(damaged), Fault::Damaged);
  // A foreign magic counts as Damaged; there is no separate kind for it.
  EXPECT_EQ(decoded_fault(foreign), Fault::Damaged);
  EXPECT_EQ(decoded_fault(cut), Fault::Truncated);
  // Cutting three bytes off the end and keeping only the first 10 bytes are both Truncated.
  EXPECT_EQ(decoded_fault(std::span(bytes).first(10)), Fault::Truncated);
  EXPECT_EQ(encoded_fault(bad_scale), Fault::InvalidSetting);
  EXPECT_EQ(encoded_fault(with_target(TargetKind::MaxError, 1e-12, kDefaultChunkSamples, Engine::Wavelet)),
            Fault::OutOfReach);
  EXPECT_EQ(encoded_fault(with_target(TargetKind::BitsPerSample, 1e-4)), Fault::OutOfReach);
  // No target with a chunk size of 0 is refused as an invalid setting.
  EXPECT_EQ(encoded_fault(with_target(TargetKind::None, 0, 0)), Fault::InvalidSetting);
}

}  // namespace
}  // namespace tidewell::container
