/*
 * Wraps zlib for raw DEFLATE streams, with no zlib or gzip header. deflate_raw doubles its output
 * buffer as needed, feeds input in uInt-sized chunks and asks zlib to finish only once the last
 * chunk is offered. inflate_raw feeds input in 32 KiB windows and stores output only up to the
 * caller's limit. Output past that limit is decoded into a scratch array so that corruption is
 * still detected.
 */
#include "src/deflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

namespace tidewell {
namespace {

constexpr int kLevel = 6;
// Negative window bits select raw DEFLATE with a 32 KiB window.
constexpr int kRawWindowBits = -15;
constexpr size_t kInputWindow = 32 * 1024;
constexpr size_t kMaxChunk = std::numeric_limits<uInt>::max();

// zlib counts in uInt, so long buffers go through in chunks.
uInt chunk(size_t remaining, size_t limit = kMaxChunk) { return static_cast<uInt>(std::min(remaining, limit)); }

}  // namespace

std::expected<std::vector<uint8_t>, std::string> deflate_raw(std::span<const uint8_t> bytes) {
  z_stream z{};
  if (deflateInit2(&z, kLevel, Z_DEFLATED, kRawWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::unexpected("corrupt deflate stream");
  }
  // The first guess is a quarter of the input plus 64 bytes; the loop doubles it whenever it
  // fills.
  std::vector<uint8_t> out(std::max<size_t>(64, bytes.size() / 4 + 64));
  size_t in_pos = 0;
  size_t out_pos = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (out_pos == out.size()) out.resize(out.size() * 2);
    z.next_in = const_cast<Bytef*>(bytes.data() + in_pos);
    z.avail_in = chunk(bytes.size() - in_pos);
    z.next_out = out.data() + out_pos;
    z.avail_out = chunk(out.size() - out_pos);
    const uInt offered = z.avail_in;
    // Finish is requested only when the remaining input fits in this chunk; inputs longer than a
    // uInt use plain calls until then.
    const bool last = in_pos + offered == bytes.size();
    const uInt room = z.avail_out;
    status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    // zlib decrements its avail counters, so the differences give the bytes consumed and produced.
    in_pos += offered - z.avail_in;
    out_pos += room - z.avail_out;
    if (status == Z_STREAM_ERROR) {
      deflateEnd(&z);
      return std::unexpected("corrupt deflate stream");
    }
    // A buffer error with no progress on either side means further calls cannot advance.
    if (status == Z_BUF_ERROR && z.avail_in == offered && z.avail_out == room) {
      deflateEnd(&z);
      return std::unexpected("failed to write whole buffer");
    }
  }
  deflateEnd(&z);
  out.resize(out_pos);
  return out;
}

std::expected<std::vector<uint8_t>, std::string> inflate_raw(std::span<const uint8_t> stream, size_t wanted) {
  z_stream z{};
  if (inflateInit2(&z, kRawWindowBits) != Z_OK) return std::unexpected("corrupt deflate stream");
  std::vector<uint8_t> out;
  size_t used = 0;
  std::array<uint8_t, 32 * 1024> discard;
  size_t in_pos = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (z.avail_in == 0) {
      // When the input runs out before the end marker, the bytes decoded so far are returned
      // without error.
      if (in_pos == stream.size()) break;  // cut short: keep what was decoded
      z.next_in = const_cast<Bytef*>(stream.data() + in_pos);
      z.avail_in = chunk(stream.size() - in_pos, kInputWindow);
      in_pos += z.avail_in;
    }
    // Grow geometrically up to `wanted`; past it, output lands in a scratch buffer and is dropped.
    const bool keep = used < wanted;
    // Growth starts at 64 KiB and then doubles, capped at wanted: for wanted = 100000, the buffer
    // goes to 65536 and then to 100000.
    if (keep && used == out.size()) out.resize(std::min(wanted, std::max<size_t>(out.size() * 2, 64 * 1024)));
    z.next_out = keep ? out.data() + used : discard.data();
    z.avail_out = keep ? chunk(out.size() - used) : static_cast<uInt>(discard.size());
    const uInt room = z.avail_out;
    const uInt offered = z.avail_in;
    status = inflate(&z, Z_NO_FLUSH);
    if (keep) used += room - z.avail_out;
    // The same no-progress test as in deflate_raw; without it, a truncated window could loop with
    // nothing consumed.
    const bool stuck = status == Z_BUF_ERROR && z.avail_in == offered && z.avail_out == room;
    if (stuck || status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_STREAM_ERROR ||
        status == Z_MEM_ERROR) {
      inflateEnd(&z);
      return std::unexpected("corrupt deflate stream");
    }
  }
  inflateEnd(&z);
  // Drops the unused tail of the last growth step.
  out.resize(used);
  return out;
}

}  // namespace tidewell
