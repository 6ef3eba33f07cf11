// The predictive reader on bytes it did not write: every prefix of a stream is Truncated,
// damage is caught or decodes to something without harm, and claims beyond what the bytes or
// the reader allow are refused before anything is reserved.
#include <gtest/gtest.h>

#include <vector>

#include "src/predictive/format.hpp"
#include "tests/cpp/predictive_signals.hpp"

namespace tidewell::predictive {
namespace {

using testing::make_signal;
using testing::Shape;

struct Stream {
  const char* what;
  SampleType type;
  size_t n;
  std::vector<uint8_t> bytes;
};

template <class T>
Stream stream_of(const char* what, const std::vector<T>& x, double bound) {
  auto bytes = encode(x.data(), testing::type_of<T>(), x.size(), bound);
  EXPECT_TRUE(bytes) << what;
  return {what, testing::type_of<T>(), x.size(), bytes ? *bytes : std::vector<uint8_t>{}};
}

// One stream of each representation, with exceptions, of one and of four lanes.
std::vector<Stream> streams() {
  auto with_exceptions = make_signal<float>(Shape::Recording, 700);
  with_exceptions[5] = -0.0f;
  with_exceptions[300] = -0.0f;
  std::vector<double> millivolts(600);
  for (size_t i = 0; i < millivolts.size(); ++i) millivolts[i] = static_cast<double>(static_cast<int>(i % 50) - 20) / 200.0;
  return {
      stream_of("int16", make_signal<int16_t>(Shape::Recording, 900), 0.0),
      stream_of("uint8 lossy", make_signal<uint8_t>(Shape::Noise, 300), 3.0),
      stream_of("float32 quantised", make_signal<float>(Shape::Recording, 800), 0.01),
      stream_of("float32 exceptions", with_exceptions, 0.0),
      stream_of("float64 divided", millivolts, 0.0),
      stream_of("float64 bits", make_signal<double>(Shape::Noise, 400), 0.0),
      stream_of("int32 four lanes", make_signal<int32_t>(Shape::Recording, 40000), 0.0),
  };
}

template <class F>
void for_output(const Stream& s, F&& f) {
  std::vector<uint8_t> out(s.n * sample_size(s.type) + 1);
  f(out.data());
}

TEST(PredictiveStream, EveryPrefixIsTruncated) {
  for (const Stream& s : streams()) {
    for_output(s, [&](void* out) {
      ASSERT_TRUE(decode(s.bytes, s.type, s.n, out)) << s.what;
      const size_t step = s.bytes.size() > 3000 ? 7 : 1;
      for (size_t size = 0; size < s.bytes.size(); size += step) {
        const auto r = decode(std::span(s.bytes.data(), size), s.type, s.n, out);
        ASSERT_FALSE(r) << s.what << " prefix " << size;
        EXPECT_EQ(r.error(), DecodeError::Truncated) << s.what << " prefix " << size << " of " << s.bytes.size();
      }
    });
  }
}

// Bytes changed in turn: the reader reports an error or decodes, and never reads outside the
// stream (the sanitizer builds check). Changed raw bits mostly decode to other values: the
// container's checksums, not this reader, catch those.
TEST(PredictiveStream, DamageIsCaughtOrHarmless) {
  for (const Stream& s : streams()) {
    for_output(s, [&](void* out) {
      size_t caught = 0, tried = 0;
      for (size_t pos = 0; pos < s.bytes.size(); pos += s.bytes.size() > 3000 ? 211 : 1) {
        for (const uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
          auto damaged = s.bytes;
          damaged[pos] ^= flip;
          caught += decode(damaged, s.type, s.n, out) ? 0 : 1;
          ++tried;
        }
      }
      EXPECT_GT(caught, 0u) << s.what << ": " << tried << " tried";
    });
  }
}

TEST(PredictiveStream, AStreamDecodesOnlyAsItsKindOfType) {
  const auto s = stream_of("int16", make_signal<int16_t>(Shape::Recording, 100), 0.0);
  std::vector<float> out(100);
  EXPECT_EQ(decode(s.bytes, SampleType::Float32, 100, out.data()).error(), DecodeError::Corrupt);
  const auto f = stream_of("float32", make_signal<float>(Shape::Recording, 100), 0.0);
  EXPECT_EQ(decode(f.bytes, SampleType::Int16, 100, out.data()).error(), DecodeError::Corrupt);
}

TEST(PredictiveStream, HostileCountsAreRefusedFirst) {
  // More samples than any stream holds: refused before the output is touched.
  EXPECT_EQ(decode({}, SampleType::Float64, kMaxSamples + 1, nullptr).error(), DecodeError::LengthOutOfRange);
  // An exception count beyond what the remaining bytes can carry.
  const std::vector<uint8_t> claims{static_cast<uint8_t>(1 << 4 | 4), 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0};
  std::vector<float> out(1 << 20);
  EXPECT_EQ(decode(claims, SampleType::Float32, out.size(), out.data()).error(), DecodeError::Truncated);
  // Unknown versions and representations, a version other than the representation's, and limits
  // of the sequence header.
  for (const uint8_t first : {0x04, 0x24, 0x16, 0x27, 0x2F}) {
    const std::vector<uint8_t> bad{first, 0, 40, 1, 12, 0};
    EXPECT_EQ(decode(bad, SampleType::Float32, 10, out.data()).error(), DecodeError::Corrupt) << int{first};
  }
  const std::vector<uint8_t> wide{1 << 4 | 4, 0, 64, 1, 12, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  EXPECT_EQ(decode(wide, SampleType::Float32, 10, out.data()).error(), DecodeError::Corrupt);
  const std::vector<uint8_t> blocks{1 << 4 | 4, 0, 40, 1, 30, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  EXPECT_EQ(decode(blocks, SampleType::Float32, 10, out.data()).error(), DecodeError::Corrupt);
}

TEST(PredictiveStream, NothingCodesToItsHeader) {
  const std::vector<float> none;
  const auto s = encode(none.data(), SampleType::Float32, 0, 0.5);
  ASSERT_TRUE(s);
  EXPECT_LE(s->size(), 12u);
  EXPECT_TRUE(decode(*s, SampleType::Float32, 0, nullptr));
}

TEST(PredictiveStream, EncodeRefusesWhatItCannotBound) {
  const std::vector<double> x{1.0, std::nan(""), 2.0};
  EXPECT_EQ(encode(x.data(), SampleType::Float64, 3, 0.1).error(), EncodeError::NonFinite);
  const std::vector<float> inf{1.0f, INFINITY};
  EXPECT_EQ(encode(inf.data(), SampleType::Float32, 2, 0.1).error(), EncodeError::NonFinite);
  EXPECT_EQ(encode(x.data(), SampleType::Float64, 1, -1.0).error(), EncodeError::InvalidBound);
  EXPECT_EQ(encode(x.data(), SampleType::Float64, 1, std::nan("")).error(), EncodeError::InvalidBound);
  EXPECT_EQ(encode(x.data(), SampleType::Float64, kMaxSamples + 1, 0.1).error(), EncodeError::TooLong);
}

}  // namespace
}  // namespace tidewell::predictive
