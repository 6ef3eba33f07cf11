/*
 * Reads the byte-plane stream. decode_stream parses the odd flag, the context bits, the pair count
 * and plane A's length, checks them against the stream, then decodes both planes with
 * decode_plane. It then interleaves the planes and appends the odd byte. decode_plane drives a
 * BinDec over one block, alternating fast unchecked runs with checked single bytes near the
 * block's end. Every count read from the bytes is bounded before anything is allocated.
 */
#include "src/engines/wavelet/coders/arans/arans_decode.hpp"

#include <algorithm>

#include "src/engines/wavelet/coders/arans/arans.hpp"
#include "src/engines/wavelet/coders/bin_rans/bin_rans_decode.hpp"
#include "src/common/out_of_memory.hpp"

namespace tidewell {

std::expected<std::vector<uint8_t>, DecodeError> decode_plane(std::span<const uint8_t> block, size_t count,
                                                             uint32_t cb) {
  // An empty plane has an empty block (as encode_plane writes it), so this is tested before the
  // state-size check.
  if (count == 0) return std::vector<uint8_t>{};
  // BinDec's constructor reads kStateBytes bytes of state.
  if (block.size() < kStateBytes) return std::unexpected(DecodeError::Truncated);
  // Eight decisions per byte: more than the block can yield would surely end in Truncated.
  if (count > max_decisions(block.size()) / 8) return std::unexpected(DecodeError::Truncated);
  return catch_out_of_memory(DecodeError::OutOfMemory, [&]() -> std::expected<std::vector<uint8_t>, DecodeError> {
    std::vector<uint8_t> plane(count);
    BinDec dec(block, plane_contexts(cb));
    // The first byte uses context 0, as in encode_plane.
    uint32_t prev = 0;
    size_t i = 0;
    while (i < count) {
      // Eight decisions per byte: while the budget covers a stretch of bytes it runs unchecked,
      // and only the last few bytes before the block's end take the checked way.
      const size_t sure = std::min(dec.unchecked_budget() / 8, count - i);
      if (sure == 0) {
        // decode_tree returns 256 + the byte, and & 255 keeps the byte for the next context.
        const auto node = dec.decode_tree(block_base(prev, cb), 8);
        if (!node) return std::unexpected(node.error());
        prev = *node & 255;
        plane[i++] = static_cast<uint8_t>(prev);
        continue;
      }
      // The run works on a copy of the coder's position. resume writes it back, and this must
      // happen before the next unchecked_budget, or the same words would be read again.
      BinDec::Run run = dec.run();
      uint16_t* const table = dec.table();
      for (const size_t stop = i + sure; i < stop; ++i) {
        // tree<8> adapts the table in place, the same way the checked decode_tree does.
        prev = run.tree<8>(table + block_base(prev, cb)) & 255;
        plane[i] = static_cast<uint8_t>(prev);
      }
      dec.resume(run);
    }
    return plane;
  });
}

std::expected<uint64_t, DecodeError> rv(std::span<const uint8_t> bytes, size_t& pos) {
  uint64_t value = 0;
  // Each byte but the last allowed one adds seven bits, low first, and a byte below 128 ends the
  // number. For example, 0xAC 0x02 gives 44 + (2 << 7) = 300.
  for (uint32_t i = 0; i + 1 < kMaxVarintBytes; ++i) {
    if (pos >= bytes.size()) return std::unexpected(DecodeError::Truncated);
    const uint64_t byte = bytes[pos++];
    value |= (byte & 127) << (7 * i);
    if (byte < 128) return value;
  }
  if (pos >= bytes.size()) return std::unexpected(DecodeError::Truncated);
  const uint64_t last = bytes[pos++];
  // A continuation bit on the last allowed byte would call for more bytes than the format permits.
  if (last >= 128) return std::unexpected(DecodeError::LengthOutOfRange);
  return value | (last << 63);  // only bit 0 of the tenth byte fits
}

std::expected<std::vector<uint8_t>, DecodeError> decode_stream(std::span<const uint8_t> stream,
                                                              uint64_t max_pairs) {
  const size_t n = stream.size();
  // Streams up to kStoredStreamMax bytes are the raw input, under the same threshold encode_stream
  // uses.
  if (n <= kStoredStreamMax) return std::vector<uint8_t>(stream.begin(), stream.end());
  const size_t odd = stream[0] & 1;
  const uint32_t cb = stream[1];
  // block_base shifts by 8 - cb, so cb must stay within kMaxContextBits.
  if (cb > kMaxContextBits) return std::unexpected(DecodeError::Corrupt);

  size_t pos = 2;
  const auto pairs = rv(stream, pos);
  if (!pairs) return std::unexpected(pairs.error());
  // This bound comes before any plane is sized from the pair count.
  if (*pairs > max_pairs) return std::unexpected(DecodeError::LengthOutOfRange);
  const auto length_a = rv(stream, pos);
  if (!length_a) return std::unexpected(length_a.error());
  const uint64_t start_a = pos;
  // Guards start_a + length against wrapping before the comparison with limit.
  if (*length_a > UINT64_MAX - start_a) return std::unexpected(DecodeError::LengthOutOfRange);
  const uint64_t end_a = start_a + *length_a;
  // Plane B has no stored length: it takes everything from end_a to limit.
  const size_t limit = n - odd;  // the odd byte, when present, closes the stream
  // For example, with n = 20, odd = 1, start_a = 4 and length 16, end_a = 20 exceeds limit 19, so
  // the stream is Truncated.
  if (limit < end_a) return std::unexpected(DecodeError::Truncated);

  const auto plane_a = decode_plane(stream.subspan(start_a, end_a - start_a), *pairs, cb);
  if (!plane_a) return std::unexpected(plane_a.error());
  const auto plane_b = decode_plane(stream.subspan(end_a, limit - end_a), *pairs, cb);
  if (!plane_b) return std::unexpected(plane_b.error());

  return catch_out_of_memory(DecodeError::OutOfMemory, [&]() -> std::expected<std::vector<uint8_t>, DecodeError> {
    // The size is bounded by max_pairs, checked above.
    std::vector<uint8_t> bytes(2 * *pairs + odd);
    for (size_t i = 0; i < *pairs; ++i) {
      bytes[2 * i] = (*plane_a)[i];
      bytes[2 * i + 1] = (*plane_b)[i];
    }
    // The odd byte is stored raw as the stream's last byte, outside both planes.
    if (odd) bytes.back() = stream.back();
    return bytes;
  });
}

}  // namespace tidewell
