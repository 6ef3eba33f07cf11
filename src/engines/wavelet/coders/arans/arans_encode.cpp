/*
 * Writes the byte-plane stream. encode_stream splits the input into even and odd planes, picks the
 * context bits from the length, codes each plane with encode_plane, and writes the header and then
 * both blocks. encode_plane makes two passes over a plane. Forward, it adapts the table exactly as
 * the decoder will, recording hints. Backward, because rANS is last in, first out, it undoes each
 * adaptation and codes each decision into the writer.
 */
#include "src/engines/wavelet/coders/arans/arans_encode.hpp"

#include "src/engines/wavelet/coders/arans/arans.hpp"
#include "src/engines/wavelet/coders/bin_rans/bin_rans_encode.hpp"
#include "src/engines/wavelet/buffer/buffer_format.hpp"

namespace tidewell {
namespace {

// LEB128: seven low bits per byte, with the high bit set while more follow; 300 becomes 0xAC 0x02,
// which rv reads back.
void put_varint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 128) {
    out.push_back(static_cast<uint8_t>(value | 128));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

}  // namespace

std::vector<uint8_t> encode_plane(std::span<const uint8_t> plane, uint32_t cb) {
  // decode_plane accepts an empty block when its count is 0.
  if (plane.empty()) return {};
  std::vector<uint16_t> table(plane_contexts(cb), kProbStart);
  // Forward: the model adapts as the decoder will, leaving eight hints a byte.
  Hints hints(8 * plane.size());
  Hints::Cursor cursor = hints.cursor();
  // The first byte's context is 0, matching decode_plane.
  uint32_t prev = 0;
  for (const uint8_t byte : plane) {
    adapt_tree<8>(table.data() + block_base(prev, cb), byte, cursor);
    cursor.end_value(8);
    prev = byte;
  }
  // Backwards, from the last byte to the first: each adaptation undone and each decision coded
  // with the probability it had going forward.
  constexpr size_t kRunBytes = RansWriter::kRunDecisions / 8;
  RansWriter writer;
  for (size_t end = plane.size(); end > 0;) {
    // The plane is coded in chunks of kRunBytes bytes from the end, so no run exceeds
    // kRunDecisions decisions at eight per byte.
    const size_t start = end > kRunBytes ? end - kRunBytes : 0;
    RansWriter::Run run = writer.run(8 * (end - start));
    for (size_t i = end; i-- > start;) {
      // Byte i was coded in the context of plane[i-1], as the forward pass did with prev.
      // cursor.pop(8) takes back the hints in the reverse of the order they were recorded.
      unwind_tree<8>(run, table.data() + block_base(i > 0 ? plane[i - 1] : 0, cb), plane[i], cursor.pop(8));
    }
    writer.resume(run);
    end = start;
  }
  return std::move(writer).finish({});
}

std::vector<uint8_t> encode_stream(std::span<const uint8_t> bytes) {
  const size_t n = bytes.size();
  // Short inputs are stored unchanged; decode_stream copies them back using the same threshold.
  if (n <= kStoredStreamMax) return {bytes.begin(), bytes.end()};
  const size_t pairs = n >> 1;
  std::vector<uint8_t> plane_a(pairs);
  std::vector<uint8_t> plane_b(pairs);
  for (size_t i = 0; i < pairs; ++i) {
    plane_a[i] = bytes[2 * i];
    plane_b[i] = bytes[2 * i + 1];
  }
  // cb is written into the stream, so the reader never recomputes it from the length.
  const uint32_t cb = n < kWideContextFrom ? kNarrowContextBits : kWideContextBits;
  const std::vector<uint8_t> block_a = encode_plane(plane_a, cb);
  const std::vector<uint8_t> block_b = encode_plane(plane_b, cb);

  std::vector<uint8_t> stream;
  // An upper bound on the stream: two flag bytes, two varints of at most kMaxVarintBytes each,
  // both blocks and a possible odd byte.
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
