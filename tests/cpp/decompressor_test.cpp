// decompress: round trips for every option, the failure table in its order, and allocation bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "src/common/byte_io.hpp"
#include "src/engines/wavelet/buffer/write/compressor.hpp"
#include "src/engines/wavelet/buffer/read/decompressor.hpp"
#include "src/engines/wavelet/coders/deflate/deflate_encode.hpp"
#include "src/engines/wavelet/coders/deflate/deflate_decode.hpp"
#include "src/engines/wavelet/buffer/header.hpp"
#include "tests/cpp/reference_pipeline.hpp"

namespace tidewell {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Records a non-fatal failure and hands back an empty buffer, so a test that goes on feeds
// decompress something it must refuse rather than crashing on a missing value.
std::vector<uint8_t> compressed(const std::vector<float>& signal, const CompressionOptions& options = {}) {
  auto out = compress(signal.data(), signal.size(), options);
  EXPECT_TRUE(out) << out.error().message();
  return out ? *out : std::vector<uint8_t>{};
}

// Folds success and failure into one string, so EXPECT_EQ can compare error messages, and a buffer
// that wrongly decodes shows up as "decoded N" in the mismatch.
std::string failure(const std::vector<uint8_t>& buffer) {
  auto out = decompress(buffer);
  return out ? "decoded " + std::to_string(out->size()) : out.error().message();
}

struct Signal {
  std::string name;
  std::vector<float> samples;
};

// The fixed seed keeps every generated signal the same from run to run, so a failing context
// string always names a reproducible input.
std::vector<Signal> signal_kinds() {
  std::mt19937 rng(7);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::vector<Signal> out;
  std::vector<float> walk(2600);
  float x = 0;
  // Each sample is the running sum of Gaussian steps, which gives a wandering signal with no fixed
  // range.
  for (float& v : walk) v = x += gauss(rng);
  out.push_back({"random walk", walk});
  std::vector<float> sines(1500);
  for (size_t i = 0; i < sines.size(); ++i) {
    // The offset of 100 puts a small variation on top of a large magnitude.
    sines[i] = 3 * std::sin(0.01f * i) + 0.5f * std::sin(0.37f * i) + 100.0f;
  }
  out.push_back({"sines", sines});
  std::vector<float> steps(700);
  // Runs of 97 samples at the levels 0, -4 and -8, so the signal has sharp edges between flat
  // stretches.
  for (size_t i = 0; i < steps.size(); ++i) steps[i] = static_cast<float>((i / 97) % 3) * -4.0f;
  out.push_back({"steps", steps});
  std::vector<float> impulses(500, 0.0f);
  // Spikes every 61 samples from 13, with the sign set by parity: i = 13 gives 1000 and i = 74
  // gives -1000.
  for (size_t i = 13; i < impulses.size(); i += 61) impulses[i] = i % 2 ? 1000.0f : -1000.0f;
  out.push_back({"impulses", impulses});
  std::vector<float> broken(300);
  // NaN is tested first, so i = 0 is NaN; no index below 300 is a multiple of both 17 and 23, so
  // the two kinds never collide.
  for (size_t i = 0; i < broken.size(); ++i) broken[i] = i % 17 == 0 ? kNaN : i % 23 == 0 ? kInf : 0.3f * i;
  broken[5] = -kInf;
  out.push_back({"non-finite", broken});
  out.push_back({"flat", std::vector<float>(333, -7.25f)});
  out.push_back({"one sample", {42.0f}});
  // Lengths around the filter lengths and the level-choice boundaries.
  for (size_t n : {2, 5, 6, 7, 8, 9, 10, 11, 19, 20, 79, 80, 95, 96, 127, 128, 159, 160, 1535, 1536, 2047, 2048}) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = std::cos(0.3f * i) * (1.0f + i % 5);
    out.push_back({"length " + std::to_string(n), v});
  }
  return out;
}

// The decoder must rebuild exactly what the quantised bands describe; beyond that, the error
// against the input is bounded by the quantisation step and the dead zone.
TEST(Decompress, RoundTripsEveryOptionAndSignalKind) {
  const auto signals = signal_kinds();
  // The loops cast 0..3 and 0..2 straight to Method and Cutoff, and scale runs over 6..12, the
  // range the header check accepts.
  for (uint8_t method = 0; method < 4; ++method) {
    for (uint8_t scale = 6; scale <= 12; ++scale) {
      for (uint8_t cutoff = 0; cutoff < 3; ++cutoff) {
        for (const Coder coder : {Coder::Deflate, Coder::Arans, Coder::CModel}) {
          for (const auto& [name, signal] : signals) {
            CompressionOptions o;
            o.method = static_cast<Method>(method);
            o.scale = scale;
            o.cutoff = static_cast<Cutoff>(cutoff);
            o.coder = coder;
            const auto context = name + " method " + std::to_string(method) + " scale " + std::to_string(scale) +
                                 " cutoff " + std::to_string(cutoff) + " coder " + std::to_string(static_cast<int>(coder));
            auto decoded = decompress(compressed(signal, o));
            ASSERT_TRUE(decoded) << context << ": " << decoded.error().message();
            ASSERT_EQ(decoded->size(), signal.size()) << context;
            // The reference pipeline rebuilds the quantised bands and their reconstruction
            // separately, so the decoder is held to what the bands describe, not just to the
            // input.
            const auto ref = testing::reference_bands(signal, o);
            const auto expected = testing::reference_reconstruction(ref, o, signal.size());
            const float range = ref.max - ref.min;
            const float multiplier = default_multiplier(scale);
            // Step plus dead zone, times a generous gain for the synthesis filters and levels.
            const float bound = range * (dead_zone_threshold(scale, o.cutoff) + 1.0f) / multiplier * 8.0f;
            double squared = 0;
            for (size_t i = 0; i < signal.size(); ++i) {
              // The tight check allows only float rounding, scaled by the sample's magnitude plus
              // the range.
              ASSERT_NEAR((*decoded)[i], expected[i], 1e-6f * (std::abs(expected[i]) + range)) << context << " i " << i;
              // The loose RMS check is measured against the conditioned input, not the raw signal.
              squared += std::pow(double((*decoded)[i]) - ref.conditioned[i], 2);
            }
            bool saturated = false;
            for (const auto& band : ref.bands) {
              for (int16_t c : band) saturated |= c == 32767 || c == -32768;
            }
            // A coefficient clipped at the int16 limits adds error that the step does not bound,
            // so the RMS check is skipped whenever any band saturated.
            if (!saturated) {
              EXPECT_LE(std::sqrt(squared / signal.size()), bound) << context;
            }
            // A flat signal has no range to scale by, so every decoded sample must equal the
            // minimum exactly.
            if (range <= 1e-5f) {
              EXPECT_EQ(std::vector<float>(decoded->begin(), decoded->end()), std::vector<float>(signal.size(), ref.min)) << context;
            }
          }
        }
      }
    }
  }
}

// Two hundred samples of sin(0.1 i), coded with default options except the coder; CModel is the
// default here.
std::vector<uint8_t> sample_buffer(Coder coder = Coder::CModel) {
  std::vector<float> signal(200);
  for (size_t i = 0; i < signal.size(); ++i) signal[i] = std::sin(0.1f * i);
  CompressionOptions o;
  o.coder = coder;
  return compressed(signal, o);
}

TEST(Decompress, RefusesMalformedBuffersInOrder) {
  struct Case {
    const char* name;
    void (*apply)(std::vector<uint8_t>&);
    const char* message;
  };
  // Each case corrupts a fresh buffer and often breaks two fields at once, so the expected message
  // fixes which check runs first. The offsets used are 12 for levels, 13 for scale, 16 for the
  // sample count, 32 for the payload length and 36 for the multiplier; the payload starts at 52,
  // so 51 bytes cannot hold a header, and 152 is 52 plus a claimed payload of 100.
  const Case cases[] = {
      {"header", [](auto& b) { b.resize(51); }, "Header is invalid"},
      {"header before length", [](auto& b) { b[13] = 99, b.resize(60); }, "Only scaled 6..12 is supported, but it was 99"},
      {"payload short", [](auto& b) { b.resize(100), store_le32(&b[32], 100); },
       "Can't decompress data, reason: Minimum data size is 152, but it was 100"},
      {"length before samples", [](auto& b) { b.resize(100), store_le32(&b[32], 100), store_le32(&b[16], 1u << 31); },
       "Can't decompress data, reason: Minimum data size is 152, but it was 100"},
      {"length wraps nothing", [](auto& b) { store_le32(&b[32], 0xFFFFFFFFu); },
       nullptr},  // message filled below: 4294967347 and the buffer length
      {"samples", [](auto& b) { store_le32(&b[16], 2147483648u), b[12] = 11; },
       "Can't decompress data, reason: Can't decompress data bigger than 2147483647, but data was 2147483648"},
      {"levels high", [](auto& b) { b[12] = 11; }, "Can't decompress data, reason: Max supported level is 10 but it was 11"},
      {"levels zero", [](auto& b) { b[12] = 0; }, "Can't decompress data, reason: Min supported level is 1 but it was 0"},
      {"band count", [](auto& b) { b[52] = 3; }, "Can't decompress data, reason: Inconsistent length in coefficient stream"},
      {"payload cut", [](auto& b) { store_le32(&b[32], 9), b.resize(61); }, "Can't decompress data, reason: Stream truncated"},
  };
  for (const auto& c : cases) {
    auto b = sample_buffer();
    c.apply(b);
    // With a payload length of 0xFFFFFFFF, the minimum size is 4294967295 + 52 = 4294967347; this
    // only holds if the sum does not wrap in 32 bits. The real length depends on the encoder, so
    // it is read from b.
    const std::string expected = c.message ? c.message
                                           : "Can't decompress data, reason: Minimum data size is 4294967347, but it was " +
                                                 std::to_string(b.size());
    EXPECT_EQ(failure(b), expected) << c.name;
  }
}

TEST(Decompress, RefusesBrokenPayloadsOfEachCoder) {
  auto arans = sample_buffer(Coder::Arans);
  // Byte 53 is the second payload byte, and it carries the context-bit count.
  arans[53] = 9;  // context bits above 8
  EXPECT_EQ(failure(arans), "Can't decompress data, reason: Inconsistent or oversized length in stream");
  auto deflate = sample_buffer(Coder::Deflate);
  // 0xFF sets BFINAL and the two-bit block type 11, which is the reserved type 3 in DEFLATE.
  deflate[52] = 0xFF;  // block type 3 does not exist
  EXPECT_EQ(failure(deflate), "Can't decompress data, reason: corrupt deflate stream");
}

TEST(Decompress, EveryPrefixOfAPayloadFailsCleanlyOrDecodesWhatItHolds) {
  for (const Coder coder : {Coder::Deflate, Coder::Arans, Coder::CModel}) {
    const auto full = sample_buffer(coder);
    const auto expected = *decompress(full);
    const uint32_t payload_len = load_le32(&full[32]);
    for (uint32_t cut = 0; cut < payload_len; ++cut) {
      std::vector<uint8_t> b(full.begin(), full.begin() + kHeaderSize + cut);
      // The header's payload length is rewritten to match each cut, so only the payload's
      // truncation is under test and not a header-length mismatch.
      store_le32(&b[32], cut);
      auto out = decompress(b);
      if (out) {
        // Only a DEFLATE stream missing nothing but its last bits can still hold every coefficient.
        EXPECT_EQ(coder, Coder::Deflate) << "cut " << cut;
        EXPECT_EQ(*out, expected) << "coder " << int(coder) << " cut " << cut;
      } else {
        EXPECT_EQ(out.error().kind(), ErrorKind::DecompressionFailed) << "coder " << int(coder) << " cut " << cut;
      }
    }
  }
  // A cut DEFLATE stream that still yields too few coefficients names the shortfall.
  auto b = sample_buffer(Coder::Deflate);
  // Twenty bytes decode as a valid but short stream, which reaches the coefficient-count check
  // instead of the truncation error.
  b.resize(kHeaderSize + 20);
  store_le32(&b[32], 20);
  EXPECT_TRUE(failure(b).starts_with("Can't decompress data, reason: Payload holds ")) << failure(b);
}

TEST(Decompress, IgnoresBytesAfterThePayload) {
  for (const Coder coder : {Coder::Deflate, Coder::Arans, Coder::CModel}) {
    auto b = sample_buffer(coder);
    const auto plain = decompress(b);
    // The appended bytes lie past payload_len in the header, so every coder must stop at the
    // length it was given.
    b.insert(b.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x00});
    EXPECT_EQ(*decompress(b), *plain);
  }
}

TEST(Decompress, DeflateStreamStopsAtItsEndAndOddBytesAreIgnored) {
  const std::vector<float> signal{1, 2, 3, 4, 5};  // cdf97 pads to 10: bands 5 and 5
  CompressionOptions o;
  o.coder = Coder::Deflate;
  auto b = compressed(signal, o);
  const auto expected = *decompress(b);
  // Five cdf97 samples pad to ten int16 coefficients, which is 20 raw bytes. One more byte then
  // makes an odd count that cannot form a coefficient.
  auto raw = *inflate_raw(std::span(b).subspan(kHeaderSize), SIZE_MAX);
  ASSERT_EQ(raw.size(), 20u);
  raw.push_back(0x7F);  // odd byte
  auto payload = *deflate_raw(raw);
  // The three bytes after the re-deflated stream still fall inside payload_len, so the decoder
  // must stop at the DEFLATE end marker.
  payload.insert(payload.end(), {1, 2, 3});  // unrelated bytes inside payload_len
  b.resize(kHeaderSize);
  store_le32(&b[32], static_cast<uint32_t>(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  EXPECT_EQ(*decompress(b), expected);
}

TEST(Decompress, StepFallsBackForUnusableMultipliers) {
  const auto original = sample_buffer();
  const auto expected = *decompress(original);
  // Zero, negative, infinite and NaN multipliers must all give the same output as the original
  // buffer, so the decoder falls back to the step it would derive itself.
  for (float stored : {0.0f, -1.0f, kInf, -kInf, kNaN}) {
    auto b = original;
    store_le_f32(&b[36], stored);
    EXPECT_EQ(*decompress(b), expected) << stored;
  }
  // A usable stored multiplier is the step: halving it doubles every normalised value.
  auto b = original;
  store_le_f32(&b[36], 1024.0f);
  const auto doubled = *decompress(b);
  const auto h = *TidewellHeader::from_bytes(b);
  const float range = h.max - h.min;
  for (size_t i = 0; i < expected.size(); ++i) {
    // For example, with min 0, range 2 and mean 0.5, a value of 1.5 normalises to 0.25 and comes
    // back as (0.5 + 0.5) * 2 = 2.0.
    const float normalised = (expected[i] - h.min) / range - h.mean;
    EXPECT_NEAR(doubled[i], ((2 * normalised + h.mean) * range) + h.min, 1e-4f);
  }
  CompressionOptions half;
  // A multiplier below 1 must still produce a buffer that decodes to the right length.
  half.quant_multiplier = 0.5f;
  const std::vector<float> signal{0, 1, 2, 3, 2, 1, 0, -1, -2, -3, -2};
  EXPECT_EQ(decompress(compressed(signal, half))->size(), signal.size());
}

TEST(Decompress, ShortSignalsUseTheBandsOfThePaddedLength) {
  // Each length here is shorter than or near its filter's padded length, so the decoder must trim
  // the padded bands back to n; Sym4 gets a single sample.
  const std::pair<Method, size_t> cases[] = {
      {Method::Cdf97, 5}, {Method::Cdf53, 5}, {Method::Db4, 7}, {Method::Sym4, 1}, {Method::Db4, 19}};
  for (const auto& [method, n] : cases) {
    std::vector<float> signal(n);
    for (size_t i = 0; i < n; ++i) signal[i] = static_cast<float>(i * i);
    CompressionOptions o;
    o.method = method;
    auto out = decompress(compressed(signal, o));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), n);
  }
}

TEST(Decompress, DeeperLevelsThanTheEncoderWritesFailCleanlyOrDecode) {
  for (uint8_t method = 0; method < 4; ++method) {
    for (const Coder coder : {Coder::Deflate, Coder::Arans, Coder::CModel}) {
      CompressionOptions o;
      o.method = static_cast<Method>(method);
      o.coder = coder;
      for (size_t n : {1, 9, 40, 300}) {
        auto b = compressed(std::vector<float>(n, 1.0f), o);
        // The same buffer is rewritten in place for each level count; only the levels byte
        // changes. A refusal is acceptable, but a decode of the wrong length is not.
        for (uint8_t levels = 1; levels <= 10; ++levels) {
          b[12] = levels;
          auto out = decompress(b);
          if (out) {
            EXPECT_EQ(out->size(), n);
          }
        }
      }
    }
  }
}

// A header may claim far more samples than its payload could ever hold; it must be refused
// before anything is sized from that claim, while real buffers always pass.
TEST(Decompress, RefusesSampleCountsThePayloadCannotHold) {
  for (const Coder coder : {Coder::Deflate, Coder::Arans, Coder::CModel}) {
    auto b = sample_buffer(coder);
    // Fifty-two header bytes plus an 8-byte payload that claims 2^31 - 1 samples at 8 levels must
    // fail on capacity before any output is sized.
    b.resize(60);
    store_le32(&b[32], 8);
    store_le32(&b[16], 2147483647u);
    b[12] = 8;
    const auto message = failure(b);
    EXPECT_TRUE(message.starts_with("Can't decompress data, reason: Payload of 8 bytes cannot hold ")) << message;
  }
  // A million real samples must still pass that capacity check, and the last sample shows the
  // whole length was rebuilt.
  const std::vector<float> flat(1000000, 0.5f);
  for (const Coder coder : {Coder::Deflate, Coder::Arans, Coder::CModel}) {
    CompressionOptions o;
    o.coder = coder;
    const auto b = compressed(flat, o);
    auto out = decompress(b);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->size(), flat.size());
    EXPECT_EQ((*out)[999999], 0.5f);
  }
}

}  // namespace
}  // namespace tidewell
