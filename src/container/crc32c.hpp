// CRC-32C (Castagnoli polynomial, reflected 0x82F63B78, initial and final value 0xFFFFFFFF): the
// checksum over the container header and over every chunk.
#pragma once

#include <cstdint>
#include <span>

namespace tidewell::container {

// Continues a checksum: crc32c(b, crc32c(a)) is the checksum of a followed by b. Start with 0.
uint32_t crc32c(std::span<const uint8_t> bytes, uint32_t crc = 0);

}  // namespace tidewell::container
