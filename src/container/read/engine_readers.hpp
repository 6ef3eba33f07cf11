// The read side of each chunk engine, one row each: how its section of a frame is checked and
// decoded. Nothing here reaches a writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "src/common/fault.hpp"
#include "src/container/container_format.hpp"

namespace tidewell::container {

struct Frame;  // reader.hpp

struct EngineReader {
  Engine code;
  // Checks the untrusted section of a chunk of `samples` samples of `dtype` into the frame,
  // decoding nothing: afterwards the section's bytes justify the samples, so that neither
  // `decode` nor the caller's output is sized by a claim the bytes cannot back.
  Outcome<void> (*check)(std::span<const uint8_t> section, uint64_t samples, DType dtype, Frame& frame);
  // Decodes a checked frame into its samples, in `dtype`; the gaps are restored by the caller.
  Outcome<void> (*decode)(const Frame& frame, DType dtype, void* out);
  // The fewest bytes a section takes, which bounds the frames a container's bytes can hold.
  size_t min_section;
};

// The reader of an engine of kEngines.
const EngineReader& engine_reader(Engine code);

}  // namespace tidewell::container
