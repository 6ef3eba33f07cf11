// compress: refusals, conditioning, flat signals, header fields and the payload of every coder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "src/engines/wavelet/coders/arans/arans_encode.hpp"
#include "src/common/byte_io.hpp"
#include "src/engines/wavelet/coders/cmodel/cmodel_encode.hpp"
#include "src/engines/wavelet/buffer/write/compressor.hpp"
#include "src/engines/wavelet/coders/deflate/deflate_encode.hpp"
#include "src/engines/wavelet/coders/deflate/deflate_decode.hpp"
#include "src/engines/wavelet/buffer/header.hpp"
#include "tests/cpp/reference_pipeline.hpp"

namespace tidewell {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

CompressionOptions with_coder(Coder coder) {
  CompressionOptions o;
  o.coder = coder;
  return o;
}

// A failed compress is recorded as a test failure with its message, and an empty buffer is
// returned so the calling test can go on.
std::vector<uint8_t> compressed(const std::vector<float>& signal, const CompressionOptions& options = {}) {
  auto out = compress(signal.data(), signal.size(), options);
  EXPECT_TRUE(out) << out.error().message();
  return out ? *out : std::vector<uint8_t>{};
}

TidewellHeader header_of(const std::vector<uint8_t>& buffer) { return *TidewellHeader::from_bytes(buffer); }

// Each sample is the previous one plus a standard normal step, starting from 0. The fixed seed
// makes each run produce the same signal.
std::vector<float> random_walk(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> step(0.0f, 1.0f);
  std::vector<float> out(n);
  float x = 0;
  for (float& v : out) v = x += step(rng);
  return out;
}

// The error text names 2147483647 as the largest count allowed, so 2147483648 is the smallest
// count refused.
TEST(Compress, RefusesEmptyAndOversizedInput) {
  auto empty = compress(nullptr, 0, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "Unsupported compression configuration 'Can't compress empty data'");
  const float one = 1.0f;  // never read: the size is refused first
  auto huge = compress(&one, 2147483648u, {});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(),
            "Unsupported compression configuration 'Can't compress data bigger than 2147483647, but data was "
            "2147483648'");
}

TEST(Compress, ConditionsNonFiniteSamples) {
  struct Case {
    std::vector<float> signal;
    float min, max;
  };
  // Each expected range is what the header records after conditioning has replaced the non-finite
  // samples. A NaN shows up as 0: it is the min beside 2.0 and the max beside -3.0.
  const Case cases[] = {
      {{kNaN, 2.0f}, 0.0f, 2.0f},
      {{kInf, 5.0f}, 1.0f, 5.0f},
      {{-kInf, -3.0f, kNaN}, -3.0f, 0.0f},
  };
  for (const auto& c : cases) {
    const auto h = header_of(compressed(c.signal));
    EXPECT_EQ(h.min, c.min);
    EXPECT_EQ(h.max, c.max);
  }
}

TEST(Compress, FlatSignalsStoreZeroCoefficients) {
  const float tiny_range = std::bit_cast<float>(0x3727C5ACu);
  // The cases are one sample, a hundred equal samples, and values alternating between 0 and
  // tiny_range. The check after the loop shows that one step above tiny_range is normalised, so
  // tiny_range itself still counts as flat.
  const std::vector<float> cases[] = {{3.0f}, std::vector<float>(100, 3.0f), {0.0f, tiny_range, 0.0f, tiny_range}};
  for (const auto& signal : cases) {
    const auto buffer = compressed(signal, with_coder(Coder::Deflate));
    const auto h = header_of(buffer);
    EXPECT_EQ(h.min, *std::min_element(signal.begin(), signal.end()));
    EXPECT_EQ(h.max, *std::max_element(signal.begin(), signal.end()));
    // A flat signal is stored without normalisation, so the header mean stays 0.
    EXPECT_EQ(h.mean, 0.0f);
    // SIZE_MAX places no cap on the inflated size. Every byte of the stored coefficients must be
    // zero.
    const auto coefficients = inflate_raw(std::span(buffer).subspan(kHeaderSize), SIZE_MAX);
    ASSERT_TRUE(coefficients);
    EXPECT_EQ(*coefficients, std::vector<uint8_t>(coefficients->size(), 0));
    // Each 16-bit coefficient takes two bytes, and there is at least one coefficient per sample.
    EXPECT_GE(coefficients->size(), 2 * signal.size());
  }
  // Just above the flat threshold the signal is normalised.
  const auto h = header_of(compressed({0.0f, std::nextafter(tiny_range, 1.0f), 0.0f, 0.0f}));
  EXPECT_NE(h.mean, 0.0f);
}

TEST(Compress, HeaderFieldsFollowTheOptions) {
  const auto signal = random_walk(1000, 1);
  const auto buffer = compressed(signal);
  // The leading 16 header bytes for default options are pinned byte for byte. Any change to those
  // fields or to the defaults fails here.
  const std::vector<uint8_t> prefix{0x54, 0x44, 0x57, 0x4C, 0x01, 0x02, 0x66, 0x33, 0x63, 0x66, 0x39, 0x37, 6, 11, 2, 0};
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 16), prefix);
  const auto h = header_of(buffer);
  EXPECT_EQ(h.samples, 1000u);
  EXPECT_EQ(h.payload_len, buffer.size() - kHeaderSize);
  // 2048 is the multiplier stored when the options leave it unset.
  EXPECT_EQ(h.quant_multiplier, 2048.0f);
  EXPECT_EQ(h.reserved_tail, (std::array<uint8_t, 12>{}));

  // Auto and the unknown value 7 store the same byte as CModel, which is the byte of the coder
  // they fall back to.
  const std::pair<Coder, uint8_t> coder_bytes[] = {
      {Coder::Deflate, 0}, {Coder::Arans, 1}, {Coder::CModel, 2}, {Coder::Auto, 2}, {static_cast<Coder>(7), 2}};
  for (const auto& [coder, byte] : coder_bytes) EXPECT_EQ(header_of(compressed(signal, with_coder(coder))).coder, byte);

  // A multiplier given explicitly is stored exactly as given.
  CompressionOptions explicit_q;
  explicit_q.scale = 6;
  explicit_q.quant_multiplier = 1000.0f;
  EXPECT_EQ(header_of(compressed(signal, explicit_q)).quant_multiplier, 1000.0f);

  // A signal shorter than the filter length records its true length.
  EXPECT_EQ(header_of(compressed({1, 2, 3, 4, 5})).samples, 5u);
}

// For every method and coder, the payload must equal the reference pipeline's quantised bands run
// through that coder's own encoder. The signals are long, shorter than a filter, and a single
// sample. Deflate is checked by inflating its payload to the bands' little-endian bytes. Arans
// must match encode_stream of those bytes, and CModel must match encode_coeffs over views of the
// bands.
TEST(Compress, PayloadsHoldTheQuantisedBands) {
  const std::vector<float> signals[] = {random_walk(3000, 2), random_walk(7, 3), {4.0f}};
  for (const auto& signal : signals) {
    // Values 0 to 3 are cast to Method, so the first four methods are covered.
    for (uint8_t method = 0; method < 4; ++method) {
      CompressionOptions o;
      o.method = static_cast<Method>(method);
      o.scale = 9;
      o.cutoff = Cutoff::Medium;
      const auto ref = testing::reference_bands(signal, o);

      o.coder = Coder::Deflate;
      const auto deflated = compressed(signal, o);
      const auto h = header_of(deflated);
      EXPECT_EQ(h.levels, ref.levels);
      EXPECT_EQ(h.min, ref.min);
      EXPECT_EQ(h.max, ref.max);
      EXPECT_EQ(h.mean, ref.mean);
      EXPECT_EQ(h.method_tag, method_tag(static_cast<Method>(method)));
      EXPECT_EQ(*inflate_raw(std::span(deflated).subspan(kHeaderSize), SIZE_MAX), testing::le_bytes(ref.bands));

      o.coder = Coder::Arans;
      const auto arans = compressed(signal, o);
      EXPECT_EQ(std::vector<uint8_t>(arans.begin() + kHeaderSize, arans.end()),
                encode_stream(testing::le_bytes(ref.bands)));

      o.coder = Coder::CModel;
      const auto cmodel = compressed(signal, o);
      const std::vector<std::span<const int16_t>> views(ref.bands.begin(), ref.bands.end());
      EXPECT_EQ(std::vector<uint8_t>(cmodel.begin() + kHeaderSize, cmodel.end()), encode_coeffs(views));
    }
  }
}

TEST(Compress, RefusesSignalsWhoseRangeOverflows) {
  // The range from -3e38 to 3e38 is 6e38, which exceeds the largest float of about 3.4e38. The
  // signal is refused as an unsupported configuration.
  auto out = compress(std::vector<float>{-3e38f, 3e38f}.data(), 2, {});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind(), ErrorKind::UnsupportedConfiguration);
  EXPECT_EQ(out.error().message(),
            "Unsupported compression configuration 'Signal range from -3e+38 to 3e+38 overflows float32'");
  // The largest finite range of one sign still works.
  EXPECT_TRUE(compress(std::vector<float>{0.0f, 3.4e38f}.data(), 2, {}));
}

TEST(Compress, RefusesMultipliersTheReaderWouldReplace) {
  // Zero, negative, infinite and NaN multipliers are all refused, and the message prints each
  // value as shown in its text.
  const std::pair<float, const char*> cases[] = {{0.0f, "0"}, {-1.0f, "-1"}, {kInf, "inf"}, {kNaN, "nan"}};
  for (const auto& [q, text] : cases) {
    CompressionOptions o;
    o.quant_multiplier = q;
    auto out = compress(std::vector<float>{1, 2, 3}.data(), 3, o);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(),
              std::string("Unsupported compression configuration 'quant_multiplier must be positive and finite, but "
                          "it was ") + text + "'");
  }
  CompressionOptions subnormal;
  // The smallest subnormal is positive and finite, so it passes the check.
  subnormal.quant_multiplier = std::numeric_limits<float>::denorm_min();
  EXPECT_TRUE(compress(std::vector<float>{1, 2, 3}.data(), 3, subnormal));
}

}  // namespace
}  // namespace tidewell
