// Every buffer compress returns must decode: each limit the reader enforces is checked by the
// writer first, for every input length up to the largest compress accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/engines/wavelet/buffer/write/analysis.hpp"
#include "src/engines/wavelet/coders/arans/arans_decode.hpp"
#include "src/engines/wavelet/buffer/band_sizes.hpp"
#include "src/engines/wavelet/buffer/write/compressor.hpp"
#include "src/engines/wavelet/buffer/buffer_format.hpp"
#include "src/engines/wavelet/buffer/header.hpp"
#include "src/engines/wavelet/buffer/write/payload_encode.hpp"

namespace tidewell {
namespace {

constexpr Method kMethods[] = {Method::Cdf53, Method::Cdf97, Method::Db4, Method::Sym4};

uint64_t coefficients(Method method, uint64_t n) {
  return derive_band_sizes(method, n, pick_levels(n, method)).total;
}

// The largest sample count whose band list fits `limit` coefficients (the count never falls as
// the signal grows).
uint64_t largest_fitting(Method method, uint64_t limit) {
  uint64_t lo = 1, hi = kMaxSamples;
  while (lo < hi) {
    const uint64_t mid = hi - (hi - lo) / 2;
    if (coefficients(method, mid) <= limit) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

CompressionOptions arans(Method method) {
  CompressionOptions o;
  o.method = method;
  o.coder = Coder::Arans;
  return o;
}

TEST(Limits, AransRequestBeyondTheReadersPairLimitIsRefusedBeforeAnyWork) {
  for (const Method method : kMethods) {
    const uint64_t largest = largest_fitting(method, kMaxAransPairs);
    const uint64_t over = coefficients(method, largest + 1);
    ASSERT_GT(over, kMaxAransPairs);
    EXPECT_TRUE(check_coder_limit(Coder::Arans, coefficients(method, largest)));
    // No sample is read before the refusal, so one float stands for the whole signal.
    const float one = 1.0f;
    const auto refused = compress(&one, largest + 1, arans(method));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::UnsupportedConfiguration);
    EXPECT_EQ(refused.error().message(),
              "Unsupported compression configuration 'The arans coder takes at most 268435456 coefficients, but this "
              "signal has " + std::to_string(over) + "; use the default coder'");
    // The other coders have no such limit.
    for (const Coder coder : {Coder::Deflate, Coder::CModel, Coder::Auto}) {
      EXPECT_TRUE(check_coder_limit(coder, coefficients(method, kMaxSamples)));
    }
  }
  // The lifting families code exactly one coefficient per sample.
  EXPECT_EQ(largest_fitting(Method::Cdf97, kMaxAransPairs), kMaxAransPairs);
}

// Writer and reader agree on the boundary itself: at a lowered limit, the largest signal the
// writer lets through decodes, and one coefficient more is refused on both sides.
TEST(Limits, LargestAransPayloadDecodesAtALoweredLimit) {
  for (const Method method : kMethods) {
    constexpr uint64_t kLimit = 3000;
    const uint64_t largest = largest_fitting(method, kLimit);
    for (const uint64_t n : {largest, largest + 1}) {
      std::vector<float> signal(n);
      for (size_t i = 0; i < n; ++i) signal[i] = std::sin(0.02f * static_cast<float>(i)) + 0.001f * (i % 7);
      const auto buffer = compress(signal.data(), n, arans(method));
      ASSERT_TRUE(buffer) << buffer.error().message();
      const auto payload = std::span(*buffer).subspan(kHeaderSize);
      const uint64_t count = coefficients(method, n);
      const bool writer_accepts = check_coder_limit(Coder::Arans, count, kLimit).has_value();
      const auto decoded = decode_stream(payload, kLimit);
      EXPECT_EQ(writer_accepts, n == largest) << n;
      if (writer_accepts) {
        ASSERT_TRUE(decoded) << n;
        EXPECT_EQ(decoded->size(), 2 * count);
      } else {
        EXPECT_EQ(decoded, std::unexpected(DecodeError::LengthOutOfRange)) << n;
      }
    }
  }
}

// The header fields compress writes for any accepted length stay within what the reader takes.
TEST(Limits, HeaderFieldsOfEveryAcceptedLengthAreWithinTheReadersLimits) {
  std::vector<uint64_t> lengths{1, 2, 5, 6, 7, 8, 9, 10, 11, 19, 20, 79, 80, 2559, 2560, 1u << 20, kMaxAransPairs,
                                kMaxSamples - 1, kMaxSamples};
  for (const Method method : kMethods) {
    for (const uint64_t n : lengths) {
      const uint8_t levels = pick_levels(n, method);
      EXPECT_GE(levels, kMinLevels) << n;
      EXPECT_LE(levels, kMaxWrittenLevels) << n;
      EXPECT_LE(n, kMaxSamples);
      const BandSizes sizes = derive_band_sizes(method, n, levels);
      EXPECT_EQ(sizes.levels.size() + 1, sizes.band_lengths().size());
      EXPECT_LE(sizes.band_lengths().size(), kMaxBands);
      EXPECT_GE(sizes.total, n);
    }
  }
  const float one = 1.0f;
  const auto too_long = compress(&one, uint64_t{kMaxSamples} + 1, {});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().kind(), ErrorKind::UnsupportedConfiguration);
}

}  // namespace
}  // namespace tidewell
