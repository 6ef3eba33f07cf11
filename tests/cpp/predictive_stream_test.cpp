// The predictive reader on bytes it did not write: every prefix of a stream is Truncated,
// damage is caught or decodes to something without harm, and claims beyond what the bytes or
// the reader allow are refused before anything is reserved.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "src/engines/predictive/format.hpp"
#include "src/engines/predictive/model.hpp"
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
  const auto counts = make_signal<int16_t>(Shape::Recording, 900);
  std::vector<float> volts(counts.size()), float32_volts(counts.size());  // with offsets, a stray
  std::vector<int32_t> shifted(counts.size());
  for (size_t i = 0; i < counts.size(); ++i) {
    volts[i] = static_cast<float>(counts[i] * 3.3 / 65535 + 1.65);
    float32_volts[i] = static_cast<float>(counts[i]) * static_cast<float>(3.3 / 65535) + 1.65f;
    shifted[i] = counts[i] * 65536 + 3;
  }
  volts[17] = 0.123f;
  return {
      stream_of("int16", make_signal<int16_t>(Shape::Recording, 900), 0.0),
      stream_of("uint8 lossy", make_signal<uint8_t>(Shape::Noise, 300), 3.0),
      stream_of("float32 quantised", make_signal<float>(Shape::Recording, 800), 0.01),
      stream_of("float32 exceptions", with_exceptions, 0.0),
      stream_of("float64 divided", millivolts, 0.0),
      stream_of("float64 bits", make_signal<double>(Shape::Noise, 400), 0.0),
      stream_of("int32 four lanes", make_signal<int32_t>(Shape::Recording, 40000), 0.0),
      stream_of("float32 lattice with an offset", volts, 0.0),
      stream_of("float32 lattice, three steps", volts, 1.2e-4),
      stream_of("float32 lattice in float32 arithmetic", float32_volts, 0.0),
      stream_of("int32 lattice", shifted, 0.0),
      stream_of("int32 lattice, three steps", shifted, 2e5),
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
  for (const uint8_t first : {0x04, 0x24, 0x16, 0x28, 0x2F}) {
    const std::vector<uint8_t> bad{first, 0, 40, 1, 12, 0};
    EXPECT_EQ(decode(bad, SampleType::Float32, 10, out.data()).error(), DecodeError::Corrupt) << int{first};
  }
  const std::vector<uint8_t> wide{1 << 4 | 4, 0, 64, 1, 12, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  EXPECT_EQ(decode(wide, SampleType::Float32, 10, out.data()).error(), DecodeError::Corrupt);
  const std::vector<uint8_t> blocks{1 << 4 | 4, 0, 40, 1, 30, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  EXPECT_EQ(decode(blocks, SampleType::Float32, 10, out.data()).error(), DecodeError::Corrupt);
}

// A count beyond what the stream's rANS words can code is refused before anything is sized by
// it or written: the output is never touched (null here), whatever the stream.
TEST(PredictiveStream, CountsTheWordsCannotCodeAreRefusedUnread) {
  for (const Stream& s : streams()) {
    EXPECT_TRUE(check(s.bytes, s.type, s.n)) << s.what;
    for (const size_t n : {size_t{1} << 24, size_t{kMaxSamples}}) {
      const auto checked = check(s.bytes, s.type, n);
      ASSERT_FALSE(checked) << s.what << " " << n;
      EXPECT_EQ(decode(s.bytes, s.type, n, nullptr).error(), checked.error()) << s.what << " " << n;
      // With the lanes of the claim, the fields before the words still read; the words refuse it.
      if (Lanes(n).count == Lanes(s.n).count) {
        EXPECT_EQ(checked.error(), DecodeError::Truncated) << s.what;
      }
    }
  }
}

// The cheapest streams there are, constants, stay within the bound with a margin a writer cannot
// undercut: every token at its largest frequency.
TEST(PredictiveStream, TheCheapestStreamsFitTheBound) {
  for (const size_t n : {size_t{300}, size_t{1} << 16, size_t{1} << 22}) {
    const std::vector<int8_t> zeros(n, 0);
    const auto bytes = encode(zeros.data(), SampleType::Int8, n, 0.0);
    ASSERT_TRUE(bytes);
    std::vector<int8_t> back(n, 1);
    ASSERT_TRUE(decode(*bytes, SampleType::Int8, n, back.data())) << n;
    EXPECT_EQ(back, zeros);
    EXPECT_LE(n, max_values(bytes->size())) << n;
    if (n > 1000000) {
      EXPECT_GT(static_cast<double>(n) / static_cast<double>(bytes->size()), 600.0) << n;
    }
  }
}

// Lattice fields out of their ranges, each after the kind byte of its representation.
TEST(PredictiveStream, DamagedLatticeFieldsAreRefused) {
  auto f64 = [](double v) {
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
  };
  auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<uint8_t> step_one{1}, no_exceptions{0};
  const struct {
    const char* what;
    SampleType type;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a gain of 0", SampleType::Float32, join({{0x26}, f64(0.0), f64(1.0), step_one, no_exceptions})},
      {"an infinite gain", SampleType::Float32, join({{0x26}, f64(INFINITY), f64(1.0), step_one, no_exceptions})},
      {"a NaN offset", SampleType::Float64, join({{0x26}, f64(0.5), f64(NAN), step_one, no_exceptions})},
      {"an even step", SampleType::Float32, join({{0x26}, f64(0.5), f64(1.0), {2}, no_exceptions})},
      {"a float32 gain that is not", SampleType::Float32, join({{0x27}, f64(0.1), f64(1.0), step_one, no_exceptions})},
      {"a float32 offset that is not", SampleType::Float32, join({{0x27}, f64(0.5), f64(0.1), step_one, no_exceptions})},
      {"float32 arithmetic for float64", SampleType::Float64, join({{0x27}, f64(0.5), f64(1.0), step_one, no_exceptions})},
      {"on an integer type", SampleType::Int16, join({{0x26}, f64(0.5), f64(1.0), step_one, no_exceptions})},
      {"an integer step of 0", SampleType::Int32, {0x25, 0, 0, 0}},
      {"an offset of the step", SampleType::Int32, {0x25, 4, 4, 0}},
      {"a step beyond 2^62", SampleType::Int32, {0x25, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0, 0}},
      {"on a float type", SampleType::Float32, {0x25, 4, 1, 0}},
      {"in version 1", SampleType::Int32, {0x15, 4, 1, 0}},
      {"a representation beyond the last", SampleType::Float32, join({{0x28}, f64(0.5), f64(1.0), step_one, no_exceptions})},
  };
  std::vector<double> out(10);
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.bytes, c.type, 10, out.data()).error(), DecodeError::Corrupt) << c.what;
  }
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
