// The chunk engines, one row each: how a chunk is coded (with or without a target), how its
// size is estimated for "auto", and how its frames are checked and decoded. A new engine is its
// read and write sides and one row in engine_table.cpp: the settings' names, the codes the header
// and the frames hold, the reader and the Python choices all read the rows.
//
// This header names the functions without including either side, so that a reader includes it
// without reaching the write side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "src/common/fault.hpp"
#include "src/container/container_format.hpp"

namespace tidewell::container {

struct Settings;      // src/container/write/writer.hpp
struct ChunkSamples;  // src/container/write/chunk_samples.hpp
struct Frame;         // src/container/read/reader.hpp

struct EngineRow {
  Engine code;  // as the header and the frames hold it
  std::string_view name;
  // The frame's section after the engine byte: the chunk coded as the settings ask.
  Outcome<std::vector<uint8_t>> (*encode)(const ChunkSamples& chunk, const Settings& settings);
  // About the bytes `encode` takes to meet the settings' target, from statistics alone.
  Outcome<double> (*estimate)(const ChunkSamples& chunk, const Settings& settings);
  // Checks the untrusted section of a chunk of `samples` samples of `dtype` into the frame,
  // decoding nothing: afterwards the section's bytes justify the samples, so that neither
  // `decode` nor the caller's output is sized by a claim the bytes cannot back.
  Outcome<void> (*check)(std::span<const uint8_t> section, uint64_t samples, DType dtype, Frame& frame);
  // Decodes a checked frame into its samples, in `dtype`; the gaps are restored by the caller.
  Outcome<void> (*decode)(const Frame& frame, DType dtype, void* out);
  // The fewest bytes a section takes, which bounds the frames a container's bytes can hold.
  size_t min_section;
  // The first container version whose frames may hold it.
  uint8_t first_version;
};

// Every engine; without a target, "auto" takes the first.
std::span<const EngineRow> engine_rows();

// The row of a code, or nothing (Auto has none).
const EngineRow* find_engine(Engine code);

// The engines callers name: "auto", then each row's.
struct EngineName {
  Engine code;
  std::string_view name;
};
std::span<const EngineName> engine_names();

}  // namespace tidewell::container
