// The container's byte format: every constant and every limit a reader enforces, in one place.
// docs/format.md describes the layout byte by byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tidewell::container {

// Distinct from the bare buffer's "TDWL", so each reader recognises the other's bytes.
inline constexpr std::array<uint8_t, 4> kMagic{'T', 'D', 'W', 'C'};
// Writers write the latest version; readers read every version.
inline constexpr uint8_t kVersion = 4;
inline constexpr uint8_t kFirstVersion = 1;

// Versions 2 and 3 (3 adds the predictive engine's frames): magic, version, dtype, rank, cutoff, target kind, engine asked, flags, a reserved
// byte, target value, chunk length, metadata length, fill value; the dimensions, the metadata
// and the header checksum follow. Version 1 had 3 reserved bytes for engine, flags and reserved,
// and no fill value. A stream reads the smaller of the two first, then the rest.
inline constexpr size_t kFixedHeaderSize = 40;
inline constexpr size_t kFixedHeaderSizeV1 = 32;
inline constexpr size_t kChecksumSize = 4;
// Body length and checksum in front of every chunk's body.
inline constexpr size_t kFramePrefixSize = 8;

// Header flags (version 2 on).
inline constexpr uint8_t kFlagFill = 1;  // a fill value is declared

enum class DType : uint8_t {
  Float32 = 1,
  Float64 = 2,
  Int8 = 3,
  UInt8 = 4,
  Int16 = 5,
  UInt16 = 6,
  Int32 = 7,
  UInt32 = 8,
};

struct DTypeRow {
  DType code;
  std::string_view name;  // as NumPy names it
  size_t size;            // bytes an element
  bool integer;
  bool is_signed;
  uint8_t first_version;  // the container version that introduced it
};

inline constexpr std::array<DTypeRow, 8> kDTypes{{
    {DType::Float32, "float32", 4, false, true, 1},
    {DType::Float64, "float64", 8, false, true, 1},
    {DType::Int8, "int8", 1, true, true, 2},
    {DType::UInt8, "uint8", 1, true, false, 2},
    {DType::Int16, "int16", 2, true, true, 2},
    {DType::UInt16, "uint16", 2, true, false, 2},
    {DType::Int32, "int32", 4, true, true, 2},
    {DType::UInt32, "uint32", 4, true, false, 2},
}};

// Quality targets; the header stores the code, None for none. A new kind is a row here and its
// measure in src/container/target/.
enum class TargetKind : uint8_t { None = 0, MaxError = 1, RmsError = 2, SnrDb = 3, BitsPerSample = 4 };

struct TargetRow {
  TargetKind code;
  std::string_view name;  // as callers give it, a keyword in Python
  std::string_view description;
};

inline constexpr std::array<TargetRow, 4> kTargets{{
    {TargetKind::MaxError, "max_error", "largest absolute error, in the signal's units"},
    {TargetKind::RmsError, "rms_error", "root-mean-square error, in the signal's units"},
    {TargetKind::SnrDb, "snr_db", "signal-to-noise ratio in dB"},
    {TargetKind::BitsPerSample, "bits_per_sample", "coded size of each chunk, in bits per sample"},
}};
inline constexpr uint8_t kLastTargetKind = static_cast<uint8_t>(kTargets.back().code);

// The engine that codes a chunk. The header records the one asked for (Auto: chosen per chunk),
// each frame the one that coded it; src/container/engine_table has a row for each.
enum class Engine : uint8_t { Auto = 0, Wavelet = 1, Predictive = 2 };

// How a run of samples the codec does not code is restored: the non-finite values, (version 2)
// the declared fill value, and (version 4) the chunk's own sentinel, a value its gap record holds.
enum class GapKind : uint8_t { NaN = 0, PosInf = 1, NegInf = 2, Fill = 3, Sentinel = 4 };
// The kinds a gap record's code counts in, by version.
inline constexpr uint64_t gap_kinds(uint8_t version) { return version == 1 ? 3 : version < 4 ? 4 : 5; }
// A sentinel stands this many times the range of the chunk's other samples away from them.
inline constexpr double kSentinelDistance = 2.0;

// The mapping of a wavelet frame (version 2): an i16 exponent of two and an f64 offset. The
// exponent's range keeps 2^-exponent a finite, non-zero double.
inline constexpr size_t kMappingSize = 2 + 8;
inline constexpr int kMinMappingExponent = -1023;
inline constexpr int kMaxMappingExponent = 1074;

// Limits. A wavelet chunk is one bare buffer, whose sample count is a positive 32-bit signed value.
inline constexpr uint64_t kDefaultChunkSamples = uint64_t{1} << 20;
inline constexpr uint64_t kMaxChunkSamples = 2147483647;
inline constexpr size_t kMaxRank = 32;
inline constexpr uint32_t kMaxMetadataBytes = 65536;
// Keeps every byte count of a decoded array (8 bytes an element) far inside 64 bits.
inline constexpr uint64_t kMaxElements = uint64_t{1} << 56;
// The smallest frame before an engine's own bytes: the prefix and an empty gap record (one
// byte), then in version 2 the engine byte.
inline constexpr size_t min_frame_prefix(uint8_t version) { return kFramePrefixSize + 1 + (version == 1 ? 0 : 1); }

}  // namespace tidewell::container
