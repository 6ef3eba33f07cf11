// Header layout, from_bytes checks in their order, and every error message.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "src/common/byte_io.hpp"
#include "src/engines/wavelet/buffer/errors.hpp"
#include "src/engines/wavelet/buffer/header.hpp"

namespace tidewell {
namespace {

// Builds a header whose every checked field is in range (scale 11 lies within 6..12, coder 2 is
// accepted) and serializes it. The bytes are copied into a vector so each test can overwrite,
// shrink or extend them.
std::vector<uint8_t> valid_header() {
  TidewellHeader h;
  h.method_tag = method_tag(Method::Cdf97);
  h.levels = 6;
  h.scale = 11;
  h.coder = 2;
  h.samples = 1000;
  h.min = -1.5f;
  h.max = 2.5f;
  h.mean = 0.25f;
  h.payload_len = 77;
  h.quant_multiplier = 2048.0f;
  const auto bytes = h.to_bytes();
  return {bytes.begin(), bytes.end()};
}

// Folds the parse result into one string, "ok" on success or the error's message otherwise, so one
// EXPECT_EQ covers both outcomes.
std::string parse_error(const std::vector<uint8_t>& bytes) {
  auto parsed = TidewellHeader::from_bytes(bytes);
  return parsed ? "ok" : parsed.error().message();
}

TEST(Header, WritesTheDocumentedLayout) {
  const auto b = valid_header();
  ASSERT_EQ(b.size(), 52u);
  // Bytes 0..3 hold the magic, 4..5 the version, 6..7 the format tag, 8..11 the method tag ("cf97"
  // here), then levels, scale, coder and one reserved byte at 12..15.
  const std::vector<uint8_t> prefix{0x54, 0x44, 0x57, 0x4C, 0x01, 0x02, 0x66, 0x33, 0x63, 0x66, 0x39, 0x37, 6, 11, 2, 0};
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 16), prefix);
  EXPECT_EQ(load_le32(&b[16]), 1000u);
  EXPECT_EQ(load_le_f32(&b[20]), -1.5f);
  EXPECT_EQ(load_le_f32(&b[24]), 2.5f);
  EXPECT_EQ(load_le_f32(&b[28]), 0.25f);
  EXPECT_EQ(load_le32(&b[32]), 77u);
  EXPECT_EQ(load_le_f32(&b[36]), 2048.0f);
  // Bytes 40..51 are the twelve-byte reserved tail, which to_bytes leaves zero.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 40, b.end()), std::vector<uint8_t>(12, 0));
}

// Fields from_bytes does not validate are read back verbatim. A NaN quant_multiplier is accepted,
// unlike a NaN min, max or mean.
TEST(Header, ParsesEveryFieldAsStored) {
  auto b = valid_header();
  b[5] = 7;     // second version byte is not checked
  b[12] = 200;  // levels, reserved, samples, payload_len and the tail are the decoder's concern
  b[15] = 9;
  b[51] = 0xAB;
  store_le_f32(&b[36], std::numeric_limits<float>::quiet_NaN());
  b.push_back(0xEE);  // only the first 52 bytes are read
  auto h = TidewellHeader::from_bytes(b);
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_EQ(h->version[1], 7);
  EXPECT_EQ(h->levels, 200);
  EXPECT_EQ(h->reserved, 9);
  EXPECT_EQ(h->reserved_tail[11], 0xAB);
  EXPECT_EQ(h->samples, 1000u);
  EXPECT_EQ(h->payload_len, 77u);
  EXPECT_TRUE(std::isnan(h->quant_multiplier));
  EXPECT_EQ(h->min, -1.5f);
  b.pop_back();
  b.resize(52);
  // Reserializing the parsed header must reproduce the altered 52 bytes exactly, reserved bytes
  // and NaN bit pattern included, so parse and write form a lossless round trip.
  const auto again = h->to_bytes();
  EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.end()), b);
}

// A named mutation of a valid header, with the message and kind from_bytes must report for it. The
// name is streamed into failure output to identify the case.
struct Corruption {
  const char* name;
  void (*apply)(std::vector<uint8_t>&);
  const char* message;
  ErrorKind kind;
};

// Single faults come first, then pairs whose expected error names the earlier field. Together they
// fix the check order: length, magic, version, format tag, method tag, scale, coder, then
// finiteness of min, max and mean. A field that is not valid UTF-8 is shown as one '?' per byte,
// written "\?" to avoid trigraphs. The "\xC3\xA9" "97" split stops the hex escape from swallowing
// the '9'. In the last pair, bytes 20..23 make min an infinite float.
const Corruption kCorruptions[] = {
    {"short", [](auto& b) { b.resize(51); }, "Header is invalid", ErrorKind::InvalidHeader},
    {"empty", [](auto& b) { b.clear(); }, "Header is invalid", ErrorKind::InvalidHeader},
    {"magic not utf8", [](auto& b) { b[0] = 0xFF, b[1] = 0xFE, b[2] = 0, b[3] = 0; },
     "Magic should be 'TDWL' but it was '?\?\?\?'", ErrorKind::InvalidMagic},
    {"magic text", [](auto& b) { b[3] = 'X'; }, "Magic should be 'TDWL' but it was 'TDWX'", ErrorKind::InvalidMagic},
    {"magic control chars shown", [](auto& b) { b[3] = '\n'; }, "Magic should be 'TDWL' but it was 'TDW\n'",
     ErrorKind::InvalidMagic},
    {"version", [](auto& b) { b[4] = 0x32, b[5] = 0x32; }, "Invalid header version '22'", ErrorKind::InvalidVersion},
    {"version not utf8", [](auto& b) { b[4] = 0x80; }, "Invalid header version '?\?'", ErrorKind::InvalidVersion},
    {"format tag", [](auto& b) { b[7] = '4'; }, "Invalid compression method 'f4'", ErrorKind::InvalidFormatTag},
    {"method tag", [](auto& b) { b[8] = 'x', b[9] = 'x'; }, "Invalid compression method 'xx97'",
     ErrorKind::InvalidMethod},
    {"method tag not utf8", [](auto& b) { b[8] = 0xC3; }, "Invalid compression method '?\?\?\?'",
     ErrorKind::InvalidMethod},
    {"method tag utf8 multibyte", [](auto& b) { b[8] = 0xC3, b[9] = 0xA9; }, "Invalid compression method '\xC3\xA9" "97'",
     ErrorKind::InvalidMethod},
    {"scale high", [](auto& b) { b[13] = 13; }, "Only scaled 6..12 is supported, but it was 13",
     ErrorKind::InvalidScale},
    {"scale low", [](auto& b) { b[13] = 5; }, "Only scaled 6..12 is supported, but it was 5", ErrorKind::InvalidScale},
    {"coder", [](auto& b) { b[14] = 3; }, "Unknown entropy coder 3", ErrorKind::UnknownCoder},
    {"coder 255", [](auto& b) { b[14] = 255; }, "Unknown entropy coder 255", ErrorKind::UnknownCoder},
    {"min infinite", [](auto& b) { store_le_f32(&b[20], std::numeric_limits<float>::infinity()); },
     "Header is invalid", ErrorKind::InvalidHeader},
    {"max nan", [](auto& b) { store_le_f32(&b[24], std::numeric_limits<float>::quiet_NaN()); },
     "Header is invalid", ErrorKind::InvalidHeader},
    {"mean -inf", [](auto& b) { store_le_f32(&b[28], -std::numeric_limits<float>::infinity()); },
     "Header is invalid", ErrorKind::InvalidHeader},
    // Two faults at once: the earlier check wins.
    {"magic before version", [](auto& b) { b[0] = 'X', b[4] = 9; }, "Magic should be 'TDWL' but it was 'XDWL'",
     ErrorKind::InvalidMagic},
    {"version before format", [](auto& b) { b[4] = '9', b[5] = '9', b[6] = 'g'; }, "Invalid header version '99'",
     ErrorKind::InvalidVersion},
    {"format before method", [](auto& b) { b[6] = 'g', b[8] = 'z'; }, "Invalid compression method 'g3'",
     ErrorKind::InvalidFormatTag},
    {"method before scale", [](auto& b) { b[8] = 'z', b[13] = 0; }, "Invalid compression method 'zf97'",
     ErrorKind::InvalidMethod},
    {"scale before coder", [](auto& b) { b[13] = 13, b[14] = 3; }, "Only scaled 6..12 is supported, but it was 13",
     ErrorKind::InvalidScale},
    {"coder before floats", [](auto& b) { b[14] = 3, b[20] = 0, b[21] = 0, b[22] = 0x80, b[23] = 0x7F; },
     "Unknown entropy coder 3", ErrorKind::UnknownCoder},
};

// Each case starts from a fresh valid header, so mutations never accumulate from one case to the
// next. ASSERT_FALSE stops at the first case that wrongly parses, because error() on a success
// would be meaningless.
TEST(Header, RefusesMalformedHeadersInCheckOrder) {
  for (const auto& c : kCorruptions) {
    auto b = valid_header();
    c.apply(b);
    auto parsed = TidewellHeader::from_bytes(b);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error().kind(), c.kind) << c.name;
    EXPECT_EQ(parsed.error().message(), c.message) << c.name;
  }
}

// Codes 0..3 are cast straight to Method, so these must be the four enumerator values. Each tag
// must map back to its method and parse at both scale bounds, 6 and 12.
TEST(Header, AcceptsEveryMethodTagAndBoundaryScale) {
  for (uint8_t code = 0; code < 4; ++code) {
    const auto method = static_cast<Method>(code);
    EXPECT_EQ(method_of_tag(method_tag(method)), method);
    for (uint8_t scale : {6, 12}) {
      auto b = valid_header();
      const auto tag = method_tag(method);
      // The four-byte method tag replaces bytes 8..11 of the valid header.
      std::copy(tag.begin(), tag.end(), b.begin() + 8);
      b[13] = scale;
      EXPECT_EQ(parse_error(b), "ok");
    }
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(method_tag(Method::Sym4).data()), 4), "sym4");
  // A tag differing from a known one in a single character maps to no method.
  EXPECT_FALSE(method_of_tag({'c', 'f', '9', '8'}));
}

// The out_of_memory case uses the largest uint64 value to show the byte count is printed as a full
// decimal, not truncated or wrapped.
TEST(Errors, RenderEveryKind) {
  const std::pair<BufferError, std::string> cases[] = {
      {BufferError::transform_failed("Buffer was too small for provided level"),
       "Buffer was too small for provided level"},
      {BufferError::deflate_failed("corrupt deflate stream"), "corrupt deflate stream"},
      {BufferError::out_of_memory(18446744073709551615ull),
       "Out of memory, can't allocate additional 18446744073709551615"},
      {BufferError::unsupported_configuration("Can't compress empty data"),
       "Unsupported compression configuration 'Can't compress empty data'"},
      {BufferError::decompression_failed("Stream truncated"), "Can't decompress data, reason: Stream truncated"},
      {BufferError::invalid_scale(255), "Only scaled 6..12 is supported, but it was 255"},
      {BufferError::unknown_coder(7), "Unknown entropy coder 7"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
  // Every decoder kind of every coder renders its coder's text.
  const std::pair<Coder, std::array<const char*, 4>> reasons[] = {
      {Coder::CModel,
       {"Stream truncated", "Inconsistent length in coefficient stream", "Inconsistent length in coefficient stream",
        "Inconsistent length in coefficient stream"}},
      {Coder::Arans,
       {"Stream truncated", "Inconsistent or oversized length in stream", "Inconsistent or oversized length in stream",
        "Inconsistent or oversized length in stream"}},
  };
  for (const auto& [coder, texts] : reasons) {
    for (const DecodeError error :
         {DecodeError::Truncated, DecodeError::Corrupt, DecodeError::LengthOutOfRange, DecodeError::OutOfMemory}) {
      // The expected text is picked by the enum's integer value, so DecodeError must number
      // Truncated, Corrupt, LengthOutOfRange and OutOfMemory as 0..3 in that order.
      EXPECT_STREQ(payload_reason(coder, error), texts[static_cast<size_t>(error)]);
    }
  }
  // Deflate reports its own fixed text rather than either table's.
  EXPECT_STREQ(payload_reason(Coder::Deflate, DecodeError::Corrupt), "corrupt deflate stream");
}

// Valid one- to four-byte sequences pass. Overlong forms (C0 80, E0 80 80), surrogates, code
// points above U+10FFFF, a truncated lead byte, a lone continuation byte and an F8 lead are all
// rejected.
TEST(Errors, Utf8ValidationIsStrict) {
  const std::pair<std::vector<uint8_t>, bool> cases[] = {
      {{'a', 'b'}, true},        {{0xC3, 0xA9}, true},       {{0xE2, 0x82, 0xAC}, true},
      {{0xF0, 0x9F, 0x98, 0x80}, true}, {{0xC0, 0x80}, false},  {{0xE0, 0x80, 0x80}, false},
      {{0xED, 0xA0, 0x80}, false},  // surrogate
      {{0xF4, 0x90, 0x80, 0x80}, false},  // above U+10FFFF
      {{0xC3}, false},           {{0x80}, false},            {{0xF8, 0x88, 0x80, 0x80}, false},
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(is_valid_utf8(bytes.data(), bytes.size()), valid);
}

}  // namespace
}  // namespace tidewell
