// The entropy coders of the buffer format, one row each. A new coder is a folder beside
// bin_rans/, cmodel/, arans/ and deflate/ (its encode and decode sides apart) and one row in
// coder_table.cpp: the pipeline, the reader's capacity checks, the decoders' texts, the option
// names of both Python extensions and the HDF5 parameters all read these rows.
//
// This header names the functions without including either side, so that a reader includes it
// without reaching the write side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/engines/wavelet/buffer/band_sizes.hpp"
#include "src/engines/wavelet/buffer/coefficients.hpp"
#include "src/common/decode_error.hpp"

namespace tidewell {

// Coder codes as the header's coder byte holds them. Auto (255) is the options' code for "let
// compress choose", which resolves to kDefaultCoder; so does any code no row has.
enum class Coder : uint8_t { Deflate = 0, Arans = 1, CModel = 2, Auto = 255 };

inline constexpr Coder kDefaultCoder = Coder::CModel;

// The quantised band list, a_L then d_1 .. d_L.
using BandList = std::vector<std::vector<int16_t>>;

struct CoderRow {
  Coder code;
  std::string_view name;
  // A coder codes either the bands themselves, or their coefficients as little-endian 16-bit pairs
  // (a_L first), one band list in one byte sequence; the other pair of functions is null.
  std::vector<uint8_t> (*encode_bands)(std::span<const std::span<const int16_t>> bands);
  std::expected<Coefficients, DecodeError> (*decode_bands)(std::span<const uint8_t> payload,
                                                           std::span<const size_t> lengths);
  // Fails with the coder's own text.
  std::expected<std::vector<uint8_t>, std::string> (*encode_bytes)(std::span<const uint8_t> bytes);
  // At most `wanted` bytes need be kept; more are ignored.
  std::expected<std::vector<uint8_t>, DecodeError> (*decode_bytes)(std::span<const uint8_t> payload, size_t wanted);
  // The most coefficients a payload of `bytes` bytes could carry, so that a header claiming more
  // is refused before anything is sized from it. Generous on purpose: refusing a buffer the
  // writer made would lose data, a margin costs nothing.
  uint64_t (*capacity)(uint64_t bytes);
  // The most coefficients its reader takes back; compress refuses more before any coding work.
  uint64_t max_coefficients;
  // The reason text of every decoder failure but Truncated, after "Can't decompress data, reason: ".
  const char* fault_text;
  // Memory a decoder cannot get is reported as the module's out-of-memory message (true) or as
  // the fault text, the length that asked for it (false).
  bool memory_fault_as_memory;
};

// Every stored coder, by code.
std::span<const CoderRow> coder_rows();

// The row of a stored code, or nothing.
const CoderRow* find_coder(Coder coder);

// The coder a request resolves to, as the header records it.
const CoderRow& resolve_coder_row(Coder requested);

// The last coder code a header may hold; a reader refuses anything above it.
Coder last_stored_coder();

// The codes options take, by name: "auto", then every stored coder.
struct CoderName {
  Coder code;
  std::string_view name;
};
std::span<const CoderName> coder_names();

}  // namespace tidewell
