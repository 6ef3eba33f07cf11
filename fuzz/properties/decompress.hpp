// decompress on any bytes: either exactly as many samples as the header names, or an error whose
// message renders and whose fault blames the bytes (or memory), never holding more memory than
// the bytes justify (fuzz/allocations.hpp). The sanitizers and the fuzzer's memory limit catch
// everything else.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "fuzz/allocations.hpp"
#include "src/engines/wavelet/buffer/read/decompressor.hpp"
#include "src/engines/wavelet/buffer/header.hpp"

namespace tidewell::fuzz {

// True when the property holds for `bytes`.
inline bool decompress_holds(std::span<const uint8_t> bytes) {
  std::optional<BufferResult<wavelet::FloatBuffer>> result;
  if (peak_allocated([&] { result.emplace(decompress(bytes)); }) > allocation_budget(bytes.size())) return false;
  const auto& signal = *result;
  if (!signal) {
    const Fault fault = signal.error().fault();
    return !signal.error().message().empty() &&
           (fault == Fault::Damaged || fault == Fault::Truncated || fault == Fault::OutOfMemory);
  }
  const auto header = TidewellHeader::from_bytes(bytes);
  return header && signal->size() == header->samples;
}

}  // namespace tidewell::fuzz
