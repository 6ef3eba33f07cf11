// Every constant and limit of the predictive stream, in one place: the writer produces and the
// reader accepts exactly what these say. docs/format.md ("The predictive stream") describes the
// same bytes in prose.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tidewell::predictive {

// ---- First byte: version and representation ------------------------------------------------

// How the samples map to the integer sequence the rest of the stream codes (the low nibble).
enum class Representation : uint8_t {
  Integers = 0,        // integer types: sample = clamp(q * step), step odd
  Quantised = 1,       // floats: sample = T(double(q) * step), step a positive f64
  ScaledMultiply = 2,  // floats: sample = T(double(q * step) * gain), step odd
  ScaledDivide = 3,    // floats: sample = T(double(q * step) / divisor), step odd
  OrderedBits = 4,     // floats: the sample's bits, ordered as integers (lossless)
  IntegerLattice = 5,  // integer types: sample = clamp(q * step + offset), any step
  FloatLattice = 6,    // floats: sample = T(double(q * step) * gain + offset), step odd
  Float32Lattice = 7,  // float32: the same in float32 arithmetic, gain and offset float32 values
};
inline constexpr uint8_t kLastRepresentation = 7;

// The version (the high nibble of the first byte) is the one the representation came with: a
// stream that an earlier reader can read keeps its version, and its bytes.
inline constexpr uint8_t kVersion = 2;  // the newest
constexpr uint8_t version_of(Representation r) { return r >= Representation::IntegerLattice ? 2 : 1; }

// ---- Limits --------------------------------------------------------------------------------

// Samples per stream: the container's chunks are far shorter; both sides refuse more.
inline constexpr uint64_t kMaxSamples = uint64_t{1} << 31;

// The shortest stream: its kind byte alone (no samples).
inline constexpr size_t kMinStreamSize = 1;

// The integer steps of Integers, the lattices and the scaled representations (odd but for
// IntegerLattice's).
inline constexpr uint64_t kMaxIntegerStep = uint64_t{1} << 62;

// IntegerLattice's offset lies below its step and below this (the types have at most 32 bits).
inline constexpr uint64_t kMaxIntegerOffset = uint64_t{1} << 32;

// LEB128 varints take at most 10 bytes (64 bits).
inline constexpr size_t kMaxVarintBytes = 10;

// ---- Integer sequence ----------------------------------------------------------------------

// Every value y of the sequence satisfies -2^W <= y < 2^W for the stored width W.
inline constexpr uint32_t kMaxWidth = 63;

// Prediction blocks of 2^b samples each share one predictor.
inline constexpr uint32_t kMinBlockLog2 = 8;
inline constexpr uint32_t kMaxBlockLog2 = 16;

// Predictor of a block: order (6 bits), then for a non-zero order the coefficient precision
// minus one (5 bits), the shift (5 bits) and the coefficients, each a two's complement field of
// the precision's width. The prediction is (sum c_j * y[t-j]) >> shift, the sum taken modulo 2^64.
inline constexpr uint32_t kMaxOrder = 32;
inline constexpr uint32_t kOrderBits = 6;
inline constexpr uint32_t kMaxPrecision = 20;
inline constexpr uint32_t kPrecisionBits = 5;
inline constexpr uint32_t kMaxShift = 31;
inline constexpr uint32_t kShiftBits = 5;

// Where exact double arithmetic may stand in for int64 in the prediction sum: every partial sum
// of integers below 2^53 in magnitude is exact in a double, whatever the order of the additions.
inline constexpr uint32_t kExactDoubleBits = 53;

// The sequence's tokens are coded in lanes, so that a decoder can follow several models' serial
// chains at once: lane j of L holds the values [floor(n j / L), floor(n (j + 1) / L)), and has
// its own scale (with its own initial scale byte); the tokens go into the rANS stream, and
// through the shared adaptive tables, in turn: the first of every lane, then the second of every
// lane that has one, and so on. L is 4 from 4 kLaneLength values, 2 from 2 kLaneLength, else 1.
inline constexpr uint32_t kMaxLanes = 4;
inline constexpr uint64_t kLaneLength = 8192;

// ---- Residual tokens -----------------------------------------------------------------------

// A residual r becomes u = zigzag(r) (0, -1, 1, -2, ... -> 0, 1, 2, 3, ...), then v = u >> k with
// k from the model's scale, then a token for v; the bits of v below its token and the k low bits
// of u follow in the raw bit stream.
//   tokens 0..15: v itself;
//   tokens 16..29: v of bit length L = 5..11, two per length: 16 + 2 (L - 5) + the bit below the
//     top; L - 2 extra bits;
//   token 30: v of bit length 12; 11 extra bits;
//   token 31 (escape): L - 13 in 6 bits (L = 13..64), then the L - 1 bits below the top.
inline constexpr uint32_t kTokens = 32;
inline constexpr uint32_t kDirectTokens = 16;
inline constexpr uint32_t kLongToken = 30;
inline constexpr uint32_t kEscapeToken = 31;
inline constexpr uint32_t kEscapeLengthBits = 6;
inline constexpr uint32_t kFirstEscapeLength = 13;

// ---- Model: scale, shift k and contexts ----------------------------------------------------

// The scale A is a running mean of min(u, 2^kScaleClamp) in fixed point with kScaleFraction
// fraction bits: A += ((min(u, 2^56) << 4) - A) >> kScaleShift (arithmetic shift), A starting at
// the stored initial scale. The recent level B does the same with kRecentShift.
inline constexpr uint32_t kScaleFraction = 4;
inline constexpr uint32_t kScaleClamp = 52;
inline constexpr uint32_t kScaleShift = 4;
inline constexpr uint32_t kRecentShift = 1;
inline constexpr uint32_t kMaxInitialScale = 60;
// A lane's initial scale byte sets A to 2^(byte - 1) (0 for byte 0); the writer takes the bit
// length of 16 times the mean magnitude of up to this many of the lane's first residuals.
inline constexpr uint32_t kInitialScaleResiduals = 16;

// With l = bit length of A, k = max(0, l - kShiftOffset): v's mean stays between 4 and 8.
inline constexpr uint32_t kShiftOffset = kScaleFraction + 3;

// Contexts: a scale class (0..9: with k > 0 the bit of A below its top; otherwise 2 + l) times a
// recent-level class (0: 2B < A, 2: B > 2A, 1 otherwise).
inline constexpr uint32_t kScaleClasses = 2 + kShiftOffset + 1;
inline constexpr uint32_t kRecentClasses = 3;
inline constexpr uint32_t kContexts = kScaleClasses * kRecentClasses;

// ---- Adaptive frequency tables -------------------------------------------------------------

// Each context's table holds kTokens frequencies summing to 2^kProbBits, each at least 1, made
// from the context's counts. A count starts at the context's prior and grows by kCountStep per
// token seen. A context's table is rebuilt after its n-th token for n = 16, 32, ..., 4096 and
// every 4096 after that; counts whose total would pass kCountLimit are halved (rounding up)
// before a rebuild.
inline constexpr uint32_t kProbBits = 12;
inline constexpr uint32_t kProbScale = uint32_t{1} << kProbBits;
inline constexpr uint32_t kCountStep = 16;
inline constexpr uint32_t kCountLimit = uint32_t{1} << 22;
inline constexpr uint32_t kFirstRebuild = 16;
inline constexpr uint32_t kRebuildPeriod = 4096;

// The prior: a geometric distribution of v, P(v) ~ theta^v, with theta (Q16) per context below,
// accumulated over each token's values in Q16 and scaled to kPriorWeight counts.
inline constexpr uint32_t kPriorWeight = 32;
// Indexed by context: scale class * kRecentClasses + recent class. For a scale class with mean
// v of m (about 4.8 and 6.7 for classes 0 and 1, 2^(l - 4.5) for class 2 + l, 0.05 for l = 0)
// and recent classes scaling m by 0.6, 1 and 1.6, theta = m / (1 + m).
inline constexpr std::array<uint16_t, kContexts> kPriorTheta{
    48645, 54237, 57986, 52481, 57025, 59944, 1909,  3121,  4855,  3301,  5322,  8120,  6285,  9845,  14449,
    11469, 17118, 23678, 19522, 27146, 34788, 30083, 38390, 45450, 41237, 48418, 53675, 50621, 55691, 59016};

// ---- rANS ----------------------------------------------------------------------------------

// kStates interleaved states, token i on state i mod kStates. A state x stays in
// [kStateLow, 2^32) between tokens; the decoder reads one 16-bit word whenever a step leaves x
// below kStateLow. Decoding a token with frequency f and cumulative c from x:
// x' = f * (x >> kProbBits) + (x & (2^kProbBits - 1)) - c. Starting from x >= 2^16,
// x' >= f * 2^(16 - kProbBits) >= 1, so one word restores the invariant (and x' < 2^16 keeps the
// result below 2^32). The encoder's matching bound: before coding f it emits a word while
// x >= f << (32 - kProbBits), and one word always suffices since f >= 1.
inline constexpr uint32_t kStates = 4;
inline constexpr uint32_t kStateLow = uint32_t{1} << 16;
inline constexpr size_t kStateBytes = 4 * kStates;  // the states, before the words

// How many values a sequence whose rANS section (states and words) takes `rans_bytes` bytes can
// possibly hold: readers refuse a larger claim before sizing anything by it, so that a stream's
// work and memory follow its bytes.
// A table's frequencies each lie within 1 .. kProbScale - (kTokens - 1) = 4065, and every state
// holds 2^16 <= x < 2^32 before each token (the reader refuses initial states below 2^16).
// Decoding maps x = 4096a + t (a = x >> 12 >= 16) to f * a + t - c = x - (4096 - f) * a - c <=
// x - 31a, and x < 4096(a + 1), so x shrinks by more than a factor 1 - 496/69632 (a = 16 is the
// worst): a token that reads no word costs log2(x) more than 1/97 bit. One that reads a word
// leaves (x' << 16) | w < (x' + 1) * 2^16 <= x * 2^16, a gain below 16 bits. log2(x) stays
// within [16, 32) for each state, so with W words at most (16 kStates + 16W) * 97 tokens read no
// word and at most W read one: fewer than (64 + 16W) * 98 in all, W = (bytes - 16) / 2. The
// cheapest stream there is, every token at 4065/4096, holds about 730 values a byte; the bound
// allows 784.
inline constexpr uint64_t max_values(size_t rans_bytes) {
  static_assert(kStates == 4 && kProbScale - (kTokens - 1) == 4065);
  if (rans_bytes < kStateBytes) return 0;
  const uint64_t words = (rans_bytes - kStateBytes) / 2;
  constexpr uint64_t kLimit = (UINT64_MAX / 98 - 64) / 16;
  return words > kLimit ? UINT64_MAX : (64 + 16 * words) * 98;
}

}  // namespace tidewell::predictive
