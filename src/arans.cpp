/*
 * Compresses a byte stream by splitting it into two planes, the even and the odd positions, and
 * coding each with a binary range coder whose context block is chosen by the previous byte of the
 * same plane; it also decodes such streams. Streams of at most five bytes are kept as they are.
 * Longer ones get a header (odd flag, context-bit count, varint pair count, varint length of the
 * first block), then both blocks and any last odd byte. Decoding checks each header field against
 * the bytes left and against caps before it allocates, and reports Truncated or BadLength.
 */
#include "src/arans.hpp"

#include <new>

#include "src/bin_rans.hpp"

namespace tidewell {

namespace {

constexpr size_t kStoredMax = 5;          // streams up to this length are the input itself
constexpr size_t kWideContextFrom = 16384;  // inputs from this length use 8 context bits, else 3
constexpr uint32_t kMaxContextBits = 8;
constexpr uint64_t kMaxPairs = uint64_t{1} << 28;  // caps what a stream can make the decoder reserve

// Each value of the previous byte's top cb bits owns 256 contexts. With cb 3 that is 2048
// contexts, and a previous byte of 183 uses block 183 >> 5 = 5, so contexts from 1280.
size_t plane_contexts(uint32_t cb) { return size_t{256} << cb; }

// The 256-context block that codes a byte: the top cb bits of the previous byte of the plane.
// Within it, the byte's bits walk a binary tree over contexts 1..255 (context 0 is never used).
size_t block_base(uint32_t prev, uint32_t cb) { return static_cast<size_t>(prev >> (8 - cb)) << 8; }

// Little-endian base 128: the low seven bits go first, and every byte but the last has its high
// bit set, so 300 becomes 0xAC 0x02.
void put_varint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 128) {
    out.push_back(static_cast<uint8_t>(value | 128));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

}  // namespace

std::vector<uint8_t> encode_plane(std::span<const uint8_t> plane, uint32_t cb) {
  if (plane.empty()) return {};
  BinEnc enc(plane_contexts(cb), 8 * plane.size());
  uint32_t prev = 0;
  for (const uint8_t byte : plane) {
    // Each byte is eight binary decisions in its block; prev starts at 0, so the first byte uses
    // block 0.
    enc.encode_tree(block_base(prev, cb), byte, 8);
    prev = byte;
  }
  return std::move(enc).finish();
}

std::expected<std::vector<uint8_t>, AransError> decode_plane(std::span<const uint8_t> block, size_t count,
                                                             uint32_t cb) {
  // An empty plane needs no block bytes, matching encode_plane's empty output.
  if (count == 0) return std::vector<uint8_t>{};
  if (block.size() < 4) return std::unexpected(AransError::Truncated);
  // Eight decisions per byte: more than the block can yield would surely end in Truncated.
  if (count > max_decisions(block.size()) / 8) return std::unexpected(AransError::Truncated);
  try {
    std::vector<uint8_t> plane(count);
    BinDec dec(block, plane_contexts(cb));
    uint32_t prev = 0;
    for (uint8_t& byte : plane) {
      const auto node = dec.decode_tree(block_base(prev, cb), 8);
      if (!node) return std::unexpected(AransError::Truncated);
      // The low eight bits of the node are the byte, and they pick the next byte's block.
      prev = *node & 255;
      byte = static_cast<uint8_t>(prev);
    }
    return plane;
  } catch (const std::bad_alloc&) {
    return std::unexpected(AransError::BadLength);
  }
}

// Reads what put_varint writes: nine bytes carry 63 bits, and a tenth byte with its high bit set
// is BadLength. Running off the end is Truncated.
std::expected<uint64_t, AransError> rv(std::span<const uint8_t> bytes, size_t& pos) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < 9; ++i) {
    if (pos >= bytes.size()) return std::unexpected(AransError::Truncated);
    const uint64_t byte = bytes[pos++];
    value |= (byte & 127) << (7 * i);
    if (byte < 128) return value;
  }
  if (pos >= bytes.size()) return std::unexpected(AransError::Truncated);
  const uint64_t last = bytes[pos++];
  if (last >= 128) return std::unexpected(AransError::BadLength);
  return value | (last << 63);  // only bit 0 of the tenth byte fits
}

std::vector<uint8_t> encode_stream(std::span<const uint8_t> bytes) {
  const size_t n = bytes.size();
  if (n <= kStoredMax) return {bytes.begin(), bytes.end()};
  // For an odd length the last byte stays out of both planes and is appended raw after the blocks.
  const size_t pairs = n >> 1;
  std::vector<uint8_t> plane_a(pairs);
  std::vector<uint8_t> plane_b(pairs);
  for (size_t i = 0; i < pairs; ++i) {
    plane_a[i] = bytes[2 * i];
    plane_b[i] = bytes[2 * i + 1];
  }
  const uint32_t cb = n < kWideContextFrom ? 3 : 8;
  const std::vector<uint8_t> block_a = encode_plane(plane_a, cb);
  const std::vector<uint8_t> block_b = encode_plane(plane_b, cb);

  std::vector<uint8_t> stream;
  stream.reserve(2 + 2 * 10 + block_a.size() + block_b.size() + 1);
  stream.push_back(static_cast<uint8_t>(n & 1));
  stream.push_back(static_cast<uint8_t>(cb));
  put_varint(stream, pairs);
  // Only the first block's length is written; the second block runs up to the odd byte or the end.
  put_varint(stream, block_a.size());
  stream.insert(stream.end(), block_a.begin(), block_a.end());
  stream.insert(stream.end(), block_b.begin(), block_b.end());
  if (n & 1) stream.push_back(bytes.back());
  return stream;
}

std::expected<std::vector<uint8_t>, AransError> decode_stream(std::span<const uint8_t> stream) {
  const size_t n = stream.size();
  if (n <= kStoredMax) return std::vector<uint8_t>(stream.begin(), stream.end());
  // Only bit 0 of the first byte counts.
  const size_t odd = stream[0] & 1;
  const uint32_t cb = stream[1];
  if (cb > kMaxContextBits) return std::unexpected(AransError::BadLength);

  size_t pos = 2;
  const auto pairs = rv(stream, pos);
  if (!pairs) return std::unexpected(pairs.error());
  if (*pairs > kMaxPairs) return std::unexpected(AransError::BadLength);
  const auto length_a = rv(stream, pos);
  if (!length_a) return std::unexpected(length_a.error());
  const uint64_t start_a = pos;
  // The check comes before the addition, so the sum cannot wrap.
  if (*length_a > UINT64_MAX - start_a) return std::unexpected(AransError::BadLength);
  const uint64_t end_a = start_a + *length_a;
  // For a 40-byte stream with the odd flag set, limit is 39, and block b ends just before the
  // final byte.
  const size_t limit = n - odd;  // the odd byte, when present, closes the stream
  if (limit < end_a) return std::unexpected(AransError::Truncated);

  const auto plane_a = decode_plane(stream.subspan(start_a, end_a - start_a), *pairs, cb);
  if (!plane_a) return std::unexpected(plane_a.error());
  const auto plane_b = decode_plane(stream.subspan(end_a, limit - end_a), *pairs, cb);
  if (!plane_b) return std::unexpected(plane_b.error());

  try {
    // Since pairs is at most 2^28, this size cannot overflow.
    std::vector<uint8_t> bytes(2 * *pairs + odd);
    for (size_t i = 0; i < *pairs; ++i) {
      bytes[2 * i] = (*plane_a)[i];
      bytes[2 * i + 1] = (*plane_b)[i];
    }
    if (odd) bytes.back() = stream.back();
    return bytes;
  } catch (const std::bad_alloc&) {
    return std::unexpected(AransError::BadLength);
  }
}

}  // namespace tidewell
