// The container's byte format: every constant and every limit a reader enforces, in one place.
// docs/format.md describes the layout byte by byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/chunk/element.hpp"
#include "src/chunk/gaps.hpp"
#include "src/chunk/target.hpp"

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

// The engine that codes a chunk. The header records the one asked for (Auto: chosen per chunk),
// each frame the one that coded it; src/container/engines.hpp has a row for each.
enum class Engine : uint8_t { Auto = 0, Wavelet = 1, Predictive = 2 };

// The kinds a gap record's code counts in, by version.
inline constexpr uint64_t gap_kinds(uint8_t version) { return version == 1 ? 3 : version < 4 ? 4 : 5; }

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
