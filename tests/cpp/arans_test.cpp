/*
 * Tests the arans byte-stream coder from both ends. Fixed inputs must encode to exact streams and
 * decode back. Short streams come back unchanged, and malformed headers are refused with a
 * specific error in a fixed order of checks. Other tests cover the switch of context bits at 16384
 * bytes, random round trips and truncated or damaged streams. The last tests drive the plane coder
 * and the varint reader rv directly.
 */
#include "src/engines/wavelet/coders/arans/arans_decode.hpp"
#include "src/engines/wavelet/coders/arans/arans_encode.hpp"

#include <gtest/gtest.h>

#include <random>

namespace tidewell {
namespace {

using Bytes = std::vector<uint8_t>;

// kSixOut is the exact encoding of kSixIn; several refusal cases are built by changing single
// bytes of it.
const Bytes kSixIn{0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
const Bytes kSixOut{0x00, 0x03, 0x03, 0x06, 0x04, 0x04, 0x78, 0x00, 0x50, 0xe7, 0x36, 0x07, 0x78, 0x00, 0x88, 0x8f};

// Returns a copy with the byte at `pos` replaced; `pos` must be inside the vector.
Bytes with_byte(Bytes bytes, size_t pos, uint8_t value) {
  bytes[pos] = value;
  return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Each case is checked in both directions, so the encoder's output must match byte for byte, not
// merely decode correctly.
TEST(AransStream, ExactStreamsBothWays) {
  struct Case {
    Bytes input;
    Bytes stream;
  };
  const std::vector<Case> cases{
      {{}, {}},
      {{0x31, 0x32, 0x33, 0x34, 0x35}, {0x31, 0x32, 0x33, 0x34, 0x35}},
      {kSixIn, kSixOut},
      {{0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67},
       {0x01, 0x03, 0x03, 0x06, 0xe6, 0x34, 0xcc, 0x00, 0x00, 0x31, 0x01, 0x37, 0xba, 0x00, 0x80, 0x37, 0x67}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_stream(c.input), c.stream) << c.input.size();
    EXPECT_EQ(decode_stream(c.stream), c.input) << c.input.size();
  }
}

// Streams this short decode to themselves whatever their bytes, even bytes that would be refused
// in a longer stream.
TEST(AransStream, ShortStreamsAreStored) {
  for (const Bytes& stream : {Bytes{0x09}, Bytes{0xFF, 0xFF}, Bytes{0x00, 0x09, 0xFF}, Bytes{0x01, 0x03, 0x03, 0x06},
                              Bytes{0x00, 0x03, 0xFF, 0xFF, 0xFF}}) {
    EXPECT_EQ(decode_stream(stream), stream) << stream.size();
  }
}

TEST(AransStream, OnlyBitZeroOfTheFirstByteCounts) {
  // 0xFE keeps bit 0 clear, as in kSixOut, so the decode is unchanged.
  EXPECT_EQ(decode_stream(with_byte(kSixOut, 0, 0xFE)), kSixIn);
}

// Several cases carry more than one fault, so the expected error shows which check the decoder
// makes first.
TEST(AransStream, RefusesInTheStatedOrder) {
  struct Case {
    const char* what;
    Bytes stream;
    DecodeError error;
  };
  // Nine continuation bytes, used to build varints of ten or more bytes.
  const Bytes ff9(9, 0xFF);
  const std::vector<Case> cases{
      {"context bits 9", with_byte(kSixOut, 1, 9), DecodeError::Corrupt},
      {"context bits before a cut varint", {0x00, 0x09, 0xFF, 0xFF, 0xFF, 0xFF}, DecodeError::Corrupt},
      {"pair count runs past the end", {0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}, DecodeError::Truncated},
      {"tenth varint byte with bit 7", concat({{0x00, 0x03}, ff9, {0xFF}}), DecodeError::LengthOutOfRange},
      {"pair count 2^28 + 1", {0x00, 0x03, 0x81, 0x80, 0x80, 0x80, 0x01}, DecodeError::LengthOutOfRange},
      {"plane A length runs past the end", {0x00, 0x03, 0x03, 0xFF, 0xFF, 0xFF}, DecodeError::Truncated},
      {"plane A start plus length overflows", concat({{0x00, 0x03, 0x03}, ff9, {0x01}}), DecodeError::LengthOutOfRange},
      {"plane A reaches past the end", with_byte(kSixOut, 3, 0x0D), DecodeError::Truncated},
      {"plane A reaches the odd byte", with_byte(with_byte(kSixOut, 0, 0x01), 3, 0x0C), DecodeError::Truncated},
      {"plane A block of 3 bytes", with_byte(kSixOut, 3, 0x03), DecodeError::Truncated},
      {"plane B block of 0 bytes", with_byte(kSixOut, 3, 0x0C), DecodeError::Truncated},
      {"plane B short of its word", Bytes(kSixOut.begin(), kSixOut.end() - 2), DecodeError::Truncated},
      {"odd flag on an even stream", with_byte(kSixOut, 0, 0x01), DecodeError::Truncated},
      {"2^28 pairs with 4-byte blocks",
       {0x00, 0x03, 0x80, 0x80, 0x80, 0x80, 0x01, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00},
       DecodeError::Truncated},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_stream(c.stream), std::unexpected(c.error)) << c.what;
}

TEST(AransStream, ChoosesContextBitsAtTheBoundaryAndRoundTrips) {
  std::mt19937 rng(2);
  // The sizes straddle 16384, where stream[1], the context bits, changes from 3 to 8.
  for (const size_t n : {size_t{16383}, size_t{16384}, size_t{16385}}) {
    Bytes input(n);
    for (auto& byte : input) byte = static_cast<uint8_t>(rng() % 7);
    const auto stream = encode_stream(input);
    EXPECT_EQ(stream[1], n < 16384 ? 3 : 8) << n;
    EXPECT_EQ(decode_stream(stream), input) << n;
  }
}

// kind 0 is uniform bytes and kind 1 is small geometric bytes. The default takes the low byte of a
// fresh coefficient at even positions and the high byte of another at odd positions.
Bytes sample_input(size_t n, int kind, std::mt19937& rng) {
  Bytes input(n);
  std::geometric_distribution<int> small(0.3);
  for (size_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0:  // uniform noise
        input[i] = static_cast<uint8_t>(rng());
        break;
      case 1:  // small values, a skewed byte distribution
        input[i] = static_cast<uint8_t>(small(rng));
        break;
      default: {  // little-endian 16-bit coefficients, mostly zero
        // Three draws in four give 0; otherwise a geometric magnitude with a random sign.
        const int16_t c = rng() % 4 ? 0 : static_cast<int16_t>(small(rng) * (rng() % 2 ? 1 : -1));
        input[i] = static_cast<uint8_t>(static_cast<uint16_t>(c) >> (8 * (i % 2)));
      }
    }
  }
  return input;
}

TEST(AransStream, RandomInputsRoundTrip) {
  std::mt19937 rng(4);
  std::vector<size_t> sizes;
  for (size_t n = 0; n <= 40; ++n) sizes.push_back(n);
  for (const size_t n : {255, 256, 1000, 8191, 65537, 300001}) sizes.push_back(n);
  for (const size_t n : sizes) {
    for (int kind = 0; kind < 3; ++kind) {
      const Bytes input = sample_input(n, kind, rng);
      EXPECT_EQ(decode_stream(encode_stream(input)), input) << n << " kind " << kind;
    }
  }
}

// Two million equal bytes must code to under 1% of their size and still decode.
TEST(AransStream, MillionEqualBytesPerPlaneDecode) {
  const Bytes input(2000000, 0x42);
  const auto stream = encode_stream(input);
  EXPECT_LT(stream.size(), input.size() / 100);
  EXPECT_EQ(decode_stream(stream), input);
}

// Covers an even and an odd length. Prefixes of up to five bytes decode to themselves, as stored
// streams; every longer proper prefix must report Truncated.
TEST(AransStream, EveryShorterStreamIsTruncated) {
  std::mt19937 rng(6);
  for (const size_t n : {size_t{1200}, size_t{1201}}) {
    const Bytes input = sample_input(n, 2, rng);
    const auto stream = encode_stream(input);
    for (size_t size = 0; size < stream.size(); ++size) {
      const std::span<const uint8_t> prefix = std::span(stream).first(size);
      if (size <= 5) {
        EXPECT_EQ(decode_stream(prefix), Bytes(prefix.begin(), prefix.end()));
      } else {
        EXPECT_EQ(decode_stream(prefix), std::unexpected(DecodeError::Truncated)) << n << " cut to " << size;
      }
    }
  }
}

TEST(AransStream, DamagedStreamsGiveAnErrorOrSomeOutput) {
  std::mt19937 rng(8);
  const Bytes input = sample_input(3001, 2, rng);
  const auto stream = encode_stream(input);
  for (size_t pos = 0; pos < stream.size(); ++pos) {
    // Each position is damaged twice, once by one random bit and once by all eight bits.
    for (const uint8_t mask : {uint8_t(1u << (rng() % 8)), uint8_t(0xFF)}) {
      Bytes damaged = stream;
      damaged[pos] ^= mask;
      const auto decoded = decode_stream(damaged);
      // For 3001 bytes the header takes bytes 0 to 3: the odd flag, the context bits and a
      // two-byte pair count of 1500. Damage further on may corrupt the output but must not change
      // its length.
      if (decoded && pos >= 4) {
        EXPECT_EQ(decoded->size(), input.size()) << pos;  // the header was left alone
      }
    }
  }
  for (int round = 0; round < 300; ++round) {
    Bytes noise(6 + rng() % 300);
    for (auto& byte : noise) byte = static_cast<uint8_t>(rng());
    // Keeps byte 1 a valid context-bit count (0 to 8) and byte 2 a one-byte pair count below 128.
    // Byte 3 becomes a plane A length inside the buffer, so some noise gets past the header.
    noise[1] %= 9;
    noise[2] &= 0x7F;
    noise[3] = static_cast<uint8_t>(rng() % noise.size());
    const auto decoded = decode_stream(noise);
    if (decoded) {
      // Any success yields two bytes per pair plus one byte when bit 0 of the first byte is set.
      EXPECT_EQ(decoded->size(), 2 * size_t{noise[2]} + (noise[0] & 1));
    }
  }
}

TEST(AransPlane, EmptyAndShortBlocks) {
  EXPECT_TRUE(encode_plane({}, 3).empty());
  EXPECT_EQ(decode_plane({}, 0, 8), Bytes{});
  const Bytes three{0x00, 0x00, 0x01};
  // A block shorter than four bytes is Truncated even when only one value is asked for.
  EXPECT_EQ(decode_plane(three, 1, 3), std::unexpected(DecodeError::Truncated));
  const Bytes four{0x00, 0x00, 0x01, 0x00};
  // Four bytes cannot hold 2^28 values, so the request is refused as Truncated.
  EXPECT_EQ(decode_plane(four, size_t{1} << 28, 8), std::unexpected(DecodeError::Truncated));
}

TEST(AransPlane, EveryContextWidthRoundTrips) {
  std::mt19937 rng(9);
  const Bytes plane = sample_input(5000, 1, rng);
  // Every context width from 0 to 8 is tried on the same skewed plane.
  for (uint32_t cb = 0; cb <= 8; ++cb) {
    EXPECT_EQ(decode_plane(encode_plane(plane, cb), plane.size(), cb), plane) << cb;
  }
}

// rv reads one varint at `pos` and advances it. After an error, `pos` is where reading stopped:
// after ten bytes for an out-of-range tenth byte, and at the end of the input for a cut varint.
TEST(Varint, ReadsAndAdvances) {
  struct Case {
    Bytes bytes;
    size_t start;
    std::expected<uint64_t, DecodeError> value;
    size_t end;
  };
  const Bytes ff9(9, 0xFF);
  const std::vector<Case> cases{
      {{0x00}, 0, 0, 1},
      {{0x7F}, 0, 127, 1},
      {{0x80, 0x01}, 0, 128, 2},
      {{0xAA, 0x05}, 1, 5, 2},
      {{0x81, 0x80, 0x80, 0x80, 0x01}, 0, (uint64_t{1} << 28) + 1, 5},
      {concat({ff9, {0x01}}), 0, UINT64_MAX, 10},
      {concat({ff9, {0x7F}}), 0, UINT64_MAX, 10},  // only bit 0 of the tenth byte counts
      {concat({Bytes(9, 0x80), {0x02}}), 0, 0, 10},
      {Bytes(10, 0xFF), 0, std::unexpected(DecodeError::LengthOutOfRange), 10},
      {{0xFF, 0xFF}, 0, std::unexpected(DecodeError::Truncated), 2},
      {ff9, 0, std::unexpected(DecodeError::Truncated), 9},
      {{}, 0, std::unexpected(DecodeError::Truncated), 0},
      {{0x05}, 1, std::unexpected(DecodeError::Truncated), 1},
  };
  for (const auto& c : cases) {
    size_t pos = c.start;
    EXPECT_EQ(rv(c.bytes, pos), c.value) << c.bytes.size();
    // `pos` is checked on failures too, not only on successes.
    EXPECT_EQ(pos, c.end) << c.bytes.size();
  }
}

}  // namespace
}  // namespace tidewell
