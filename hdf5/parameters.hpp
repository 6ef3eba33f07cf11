// The HDF5 filter's identity and its parameters (cd_values): 32-bit words stored in every file's
// dataset header for good. docs/format.md describes them word by word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "src/container/layout.hpp"
#include "src/common/fault.hpp"
#include "src/engines/wavelet/buffer/write/options.hpp"

namespace tidewell::hdf5 {

// From the range HDF5 leaves to unregistered filters (32768 to 65535), until one is registered.
inline constexpr int kFilterId = 47211;
inline constexpr const char* kFilterName = "tidewell";

// Written by this plugin. Layout 1 (no engine, no fill value) still reads, and datasets created
// with it still take new chunks.
inline constexpr uint32_t kLayoutVersion = 2;

// Word positions. The caller gives words 0 to 9 (or word 0 alone, for the default options);
// set_local appends the rest from the dataset.
namespace word {
inline constexpr size_t kVersion = 0;
inline constexpr size_t kMethod = 1;
inline constexpr size_t kScale = 2;
inline constexpr size_t kCutoff = 3;
inline constexpr size_t kCoder = 4;
inline constexpr size_t kMultiplier = 5;   // f32 bits, 0 for the default 2^scale
inline constexpr size_t kTargetKind = 6;
inline constexpr size_t kTargetLow = 7;    // f64 bits 0 to 31
inline constexpr size_t kTargetHigh = 8;   // f64 bits 32 to 63
inline constexpr size_t kEngine = 9;
inline constexpr size_t kUserWords = 10;
inline constexpr size_t kDType = 10;
inline constexpr size_t kFillFlag = 11;    // 1 when the dataset has a fill value
inline constexpr size_t kFillLow = 12;     // the fill value's bytes in the element type, 0 to 3
inline constexpr size_t kFillHigh = 13;    // bytes 4 to 7, zero beyond the element's size
inline constexpr size_t kRank = 14;
inline constexpr size_t kDims = 15;        // rank words, the chunk's shape, the last axis time
}  // namespace word

// Layout 1: words 0 to 8 as above, then the element type, the rank and the chunk shape.
namespace word_v1 {
inline constexpr size_t kUserWords = 9;
inline constexpr size_t kDType = 9;
inline constexpr size_t kRank = 10;
inline constexpr size_t kDims = 11;
}  // namespace word_v1

// What the caller chooses. No padding at the end: libc++ 16's std::expected keeps its flag in a
// value's tail padding, where the value's own copy overwrites it (parse_coding returns one).
struct Coding {
  CompressionOptions options;
  container::Engine engine = container::Engine::Auto;  // layout 1 has no word for it: Auto
  Target target;
};
static_assert(sizeof(Coding) == offsetof(Coding, target) + sizeof(Target), "no tail padding");

// Everything the filter needs for one chunk.
struct Parameters {
  Coding coding;
  DType dtype = DType::Float64;
  std::optional<uint64_t> fill_bits;  // the fill value's bytes, little-endian, zero-padded
  std::vector<uint64_t> chunk;
};

// The caller's words for `coding`, which the caller has checked.
std::vector<uint32_t> coding_words(const Coding& coding);

// set_local's work: the caller's words (1 word, 9 or 10 words, or a full set copied from another
// dataset, whose dataset part is replaced) completed with the dataset's element type, fill value
// and chunk shape, in the current layout. Refuses words it cannot code with.
Outcome<std::vector<uint32_t>> local_words(std::span<const uint32_t> given, DType dtype,
                                           std::optional<uint64_t> fill_bits, std::span<const uint64_t> chunk);

// A complete set of words of either layout, checked.
Outcome<Parameters> parse(std::span<const uint32_t> words);

}  // namespace tidewell::hdf5
