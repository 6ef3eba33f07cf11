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
inline constexpr uint8_t kVersion = 1;

// Magic, version, dtype, rank, cutoff, target kind, 3 reserved bytes, target value, chunk length,
// metadata length; the dimensions, the metadata and the header checksum follow.
inline constexpr size_t kFixedHeaderSize = 32;
inline constexpr size_t kChecksumSize = 4;
// Body length and checksum in front of every chunk's body.
inline constexpr size_t kFramePrefixSize = 8;

enum class DType : uint8_t { Float32 = 1, Float64 = 2 };

struct DTypeRow {
  DType code;
  std::string_view name;  // as NumPy names it
  size_t size;            // bytes an element
};

inline constexpr std::array<DTypeRow, 2> kDTypes{{{DType::Float32, "float32", 4}, {DType::Float64, "float64", 8}}};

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

// How a run of non-finite samples is restored.
enum class GapKind : uint8_t { NaN = 0, PosInf = 1, NegInf = 2 };
inline constexpr uint64_t kGapKinds = 3;

// Limits. A chunk is one bare buffer, whose sample count is a positive 32-bit signed value.
inline constexpr uint64_t kDefaultChunkSamples = uint64_t{1} << 20;
inline constexpr uint64_t kMaxChunkSamples = 2147483647;
inline constexpr size_t kMaxRank = 32;
inline constexpr uint32_t kMaxMetadataBytes = 65536;
// Keeps every byte count of a decoded array (8 bytes an element) far inside 64 bits.
inline constexpr uint64_t kMaxElements = uint64_t{1} << 56;
// The smallest frame: prefix, an empty gap record (one byte) and a bare buffer header.
inline constexpr size_t kMinFrameSize = kFramePrefixSize + 1 + 52;

}  // namespace tidewell::container
