// The container reader on any bytes: either every element of the declared shape, with describe
// agreeing on the chunk grid, or an error whose message renders and whose fault blames the bytes
// (or memory), never a setting, a target or a bug; and never more memory held than the bytes can
// justify (fuzz/allocations.hpp). The sanitizers and the fuzzer's memory limit catch everything
// else.
//
// Checksums would stop almost every mutation at the door, so each input is also read with its
// header and frame checksums made good, which lets the mutations reach the fields behind them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/allocations.hpp"
#include "src/common/byte_io.hpp"
#include "src/container/crc32c.hpp"
#include "src/container/container_format.hpp"
#include "src/container/read/reader.hpp"

namespace tidewell::fuzz {

// `bytes` with every checksum the reader will check recomputed, as far as the lengths lead.
inline std::vector<uint8_t> resealed(std::span<const uint8_t> bytes) {
  using namespace container;
  std::vector<uint8_t> out(bytes.begin(), bytes.end());
  const auto size = header_size(out);
  if (!size || *size > out.size()) return out;
  store_le32(&out[*size - kChecksumSize], crc32c(std::span(out).first(*size - kChecksumSize)));
  size_t pos = *size;
  for (uint64_t index = 0; out.size() - pos >= kFramePrefixSize; ++index) {
    const size_t body = load_le32(&out[pos]);
    if (body > out.size() - pos - kFramePrefixSize) break;
    std::array<uint8_t, 8> index_bytes;
    for (int i = 0; i < 8; ++i) index_bytes[i] = static_cast<uint8_t>(index >> (8 * i));
    store_le32(&out[pos + 4], crc32c(std::span(out).subspan(pos + kFramePrefixSize, body), crc32c(index_bytes)));
    pos += kFramePrefixSize + body;
  }
  return out;
}

// The faults untrusted bytes may cause.
inline bool is_fault_of_bytes(Fault fault) {
  return fault == Fault::Damaged || fault == Fault::Truncated || fault == Fault::OutOfMemory;
}

inline bool read_holds(std::span<const uint8_t> bytes) {
  std::optional<Outcome<container::Decoded>> result;
  const size_t peak = peak_allocated([&] { result.emplace(container::decode(bytes)); });
  const auto& decoded = *result;
  if (peak > allocation_budget(bytes.size())) return false;
  if (!decoded) return !decoded.error().message.empty() && is_fault_of_bytes(decoded.error().fault);
  const auto described = container::describe(bytes, true);
  return described && decoded->data.size() == decoded->layout.elements() * decoded->layout.element_size() &&
         described->chunks.size() == decoded->layout.chunks();
}

// True when the property holds for `bytes`.
inline bool container_holds(std::span<const uint8_t> bytes) { return read_holds(bytes) && read_holds(resealed(bytes)); }

}  // namespace tidewell::fuzz
