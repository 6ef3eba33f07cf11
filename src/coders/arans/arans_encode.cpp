/*
 * Codes a byte stream as two planes, the bytes at even positions and those at odd ones, each as
 * its own adaptive binary rANS block. Streams up to kStoredStreamMax bytes come back unchanged.
 * Otherwise the header holds the odd-length flag, the context bits, and the pair count and first
 * block's size as varints; then come both blocks and, for odd lengths, the last byte. In each
 * plane a byte is coded down an 8-deep tree whose context block is chosen by the byte before it.
 */
#include "src/coders/arans/arans_encode.hpp"

#include "src/coders/arans/arans.hpp"
#include "src/coders/bin_rans/bin_rans_encode.hpp"
#include "src/buffer/buffer_format.hpp"

namespace tidewell {
namespace {

void put_varint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 128) {
    // Base 128, low group first: 300 goes out as 0xAC, then 0x02.
    out.push_back(static_cast<uint8_t>(value | 128));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

}  // namespace

std::vector<uint8_t> encode_plane(std::span<const uint8_t> plane, uint32_t cb) {
  if (plane.empty()) return {};
  BinEnc enc(plane_contexts(cb), 8 * plane.size());
  // The run keeps the record position to itself, so resume must come before finish for count_ to
  // cover these records.
  BinEnc::Run run = enc.run();
  uint16_t* const table = enc.table();
  uint32_t prev = 0;
  for (const uint8_t byte : plane) {
    run.tree<8>(table + block_base(prev, cb), byte);
    prev = byte;
  }
  enc.resume(run);
  return std::move(enc).finish();
}

std::vector<uint8_t> encode_stream(std::span<const uint8_t> bytes) {
  const size_t n = bytes.size();
  if (n <= kStoredStreamMax) return {bytes.begin(), bytes.end()};
  const size_t pairs = n >> 1;
  std::vector<uint8_t> plane_a(pairs);
  std::vector<uint8_t> plane_b(pairs);
  for (size_t i = 0; i < pairs; ++i) {
    plane_a[i] = bytes[2 * i];
    plane_b[i] = bytes[2 * i + 1];
  }
  const uint32_t cb = n < kWideContextFrom ? kNarrowContextBits : kWideContextBits;
  const std::vector<uint8_t> block_a = encode_plane(plane_a, cb);
  const std::vector<uint8_t> block_b = encode_plane(plane_b, cb);

  std::vector<uint8_t> stream;
  stream.reserve(2 + 2 * kMaxVarintBytes + block_a.size() + block_b.size() + 1);
  stream.push_back(static_cast<uint8_t>(n & 1));
  stream.push_back(static_cast<uint8_t>(cb));
  put_varint(stream, pairs);
  put_varint(stream, block_a.size());
  stream.insert(stream.end(), block_a.begin(), block_a.end());
  stream.insert(stream.end(), block_b.begin(), block_b.end());
  if (n & 1) stream.push_back(bytes.back());
  return stream;
}

}  // namespace tidewell
