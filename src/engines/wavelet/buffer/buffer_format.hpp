// Every constant and limit of the byte format, in one place: what the writer produces and what the
// reader accepts are both checked against these, so the two cannot drift apart. docs/format.md
// describes the same bytes in prose.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tidewell {

// ---- Codes ---------------------------------------------------------------------------------

// Wavelet family codes; they index kMethods (and the wavelet library's families).
enum class Method : uint8_t { Cdf53 = 0, Cdf97 = 1, Db4 = 2, Sym4 = 3 };

struct MethodRow {
  Method code;
  std::string_view name;       // as options take it
  std::array<uint8_t, 4> tag;  // as the header stores it
};

inline constexpr std::array<MethodRow, 4> kMethods{{
    {Method::Cdf53, "cdf53", {'c', 'f', '5', '3'}},
    {Method::Cdf97, "cdf97", {'c', 'f', '9', '7'}},
    {Method::Db4, "db4", {'d', 'b', '0', '4'}},
    {Method::Sym4, "sym4", {'s', 'y', 'm', '4'}},
}};

// Dead-zone strength codes, chosen by the options and never stored in a buffer (a container
// records its own); any other code behaves as Low.
enum class Cutoff : uint8_t { Low = 0, Medium = 1, High = 2 };

struct CutoffRow {
  Cutoff code;
  std::string_view name;
};

inline constexpr std::array<CutoffRow, 3> kCutoffs{
    {{Cutoff::Low, "low"}, {Cutoff::Medium, "medium"}, {Cutoff::High, "high"}}};

// ---- Header --------------------------------------------------------------------------------

inline constexpr size_t kHeaderSize = 52;

inline constexpr std::array<uint8_t, 4> kMagic{'T', 'D', 'W', 'L'};
// A reader checks only the first byte; the second is written and never looked at.
inline constexpr std::array<uint8_t, 2> kVersion{1, 2};
inline constexpr std::array<uint8_t, 2> kFormatTag{'f', '3'};

// Field offsets; every multi-byte field is little-endian.
namespace offset {
inline constexpr size_t kMagic = 0;
inline constexpr size_t kVersion = 4;
inline constexpr size_t kFormatTag = 6;
inline constexpr size_t kMethodTag = 8;
inline constexpr size_t kLevels = 12;
inline constexpr size_t kScale = 13;
inline constexpr size_t kCoder = 14;
inline constexpr size_t kReserved = 15;
inline constexpr size_t kSamples = 16;  // u32
inline constexpr size_t kMin = 20;      // f32
inline constexpr size_t kMax = 24;      // f32
inline constexpr size_t kMean = 28;     // f32
inline constexpr size_t kPayloadLen = 32;       // u32
inline constexpr size_t kQuantMultiplier = 36;  // f32
inline constexpr size_t kReservedTail = 40;     // 12 bytes
}  // namespace offset

// ---- Limits of the header fields -----------------------------------------------------------

// Samples: the largest signed 32-bit value, on both sides (the field itself is unsigned).
inline constexpr uint32_t kMaxSamples = 2147483647;

// Quantisation scales; the default multiplier is 2^scale.
inline constexpr uint8_t kMinScale = 6;
inline constexpr uint8_t kMaxScale = 12;

// The reader accepts 1..10 levels; the writer's level choice stays within 1..8.
inline constexpr uint8_t kMinLevels = 1;
inline constexpr uint8_t kMaxLevels = 10;
inline constexpr uint8_t kMaxWrittenLevels = 8;
static_assert(kMaxWrittenLevels <= kMaxLevels);

// The multiplier a reader falls back to when the stored one is not positive and finite.
inline constexpr float default_multiplier(uint8_t scale) { return static_cast<float>(uint32_t{1} << scale); }

// ---- Byte-plane (arans) stream -------------------------------------------------------------

// Streams of at most this many bytes are the input bytes themselves, without any framing.
inline constexpr size_t kStoredStreamMax = 5;
// Context bits: inputs shorter than kWideContextFrom bytes use the narrow setting, others the
// wide one; a reader accepts 0..kMaxContextBits.
inline constexpr uint32_t kNarrowContextBits = 3;
inline constexpr uint32_t kWideContextBits = 8;
inline constexpr size_t kWideContextFrom = 16384;
inline constexpr uint32_t kMaxContextBits = 8;
// A LEB128 varint is at most this many bytes long.
inline constexpr size_t kMaxVarintBytes = 10;
// The most pairs a reader takes from one stream; it caps what a stream can make the reader
// reserve. The pipeline codes one pair per coefficient, so this is also the most coefficients the
// arans coder can carry, and compress refuses a larger arans request before any coding work.
inline constexpr uint64_t kMaxAransPairs = uint64_t{1} << 28;

// ---- Context-model (cmodel) stream ---------------------------------------------------------

// The band count is one byte; band widths are 0..16 bits (the reader accepts 0, the writer
// writes 1..16).
inline constexpr size_t kMaxBands = 255;
inline constexpr uint32_t kMaxBandWidth = 16;

// Each band owns 2^width + kTree contexts: the zero flag after a zero (or at the band's start),
// the zero flag after a non-zero, the sign, one unused, then nodes 1 .. 2^width - 1 of its
// magnitude tree at kTree + node.
inline constexpr size_t kZeroAfterNonZero = 1;
inline constexpr size_t kSign = 2;
inline constexpr size_t kTree = 3;

// ---- Binary adaptive rANS block (both entropy coders) --------------------------------------

inline constexpr uint32_t kProbOne = 4096;       // 12-bit probabilities of bit 0
inline constexpr uint16_t kProbStart = 2048;     // every context starts here
inline constexpr uint32_t kAdaptShift = 4;       // adaptation rate 1/16
inline constexpr uint32_t kStateLow = 1u << 16;  // the state lives in [2^16, 2^32)
inline constexpr size_t kStateBytes = 4;         // a block starts with the state
inline constexpr size_t kWordBytes = 2;          // then 16-bit renormalisation words

// From 2048, the adaptation keeps every probability within 15..4081 (bin_rans.hpp checks it).
inline constexpr uint32_t kProbLowest = 15;
inline constexpr uint32_t kProbHighest = 4081;

// How many decisions a block of `block_bytes` bytes can possibly yield before the reader runs out
// of words; readers refuse larger claims before reserving anything, so that a claim the block
// cannot carry costs no memory.
// Probabilities stay within 15..4081, so a decision's frequency f does too. After every successful
// decision, 2^16 <= x < 2^32. A decision maps x = 4096a + t (a = x >> 12) to f * a + t - s =
// x - (4096 - f) * a - s <= x - 15a, and x - 15a < x * (1 - 225/65536) for x >= 2^16: a decision
// that reads no word costs log2(x) more than 1/202 bit. One that reads a word ends below
// (x - a + 1) * 2^16 < x * 2^16, so it gains less than 16 bits. log2(x) stays within [16, 32), so
// with W words at most (16 + 16W) * 202 decisions read none and at most W read some (a broken
// initial state below 2^16 included): fewer than (16 + 16W) * 203 in all. A block of B bytes
// holds at most (B - 4) / 2 words, so it yields fewer than (16 + 8B) * 203 decisions;
// (16 + 8B) * 256 is a round bound above that. The cheapest stream there is, all decisions at
// p = 4081, reaches about 1510 decisions per byte; the bound allows 2048.
inline constexpr size_t max_decisions(size_t block_bytes) {
  constexpr size_t kLimit = (SIZE_MAX / 256 - 16) / 8;
  return block_bytes > kLimit ? SIZE_MAX : (16 + 8 * block_bytes) * 256;
}

}  // namespace tidewell
