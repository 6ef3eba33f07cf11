/*
 * Inflates a raw DEFLATE payload through zlib, offering input in windows of at most 32 KiB and
 * keeping output only up to the caller's wanted length. The Inflater guard ends the zlib stream on
 * every return, and the work runs inside catch_out_of_memory with OutOfMemory as its error.
 */
#include "src/engines/wavelet/coders/deflate/deflate_decode.hpp"

#include <array>

#include "src/common/out_of_memory.hpp"
#include "src/engines/wavelet/coders/deflate/zlib_raw.hpp"

namespace tidewell {
namespace {

constexpr size_t kInputWindow = 32 * 1024;

// Ends the stream on every way out, a failed allocation of the output included.
struct Inflater {
  z_stream z{};
  ~Inflater() { inflateEnd(&z); }
};

// Only Z_MEM_ERROR means memory; every other failing status, the stuck case included, is reported
// as Corrupt.
DecodeError failure(int status) { return status == Z_MEM_ERROR ? DecodeError::OutOfMemory : DecodeError::Corrupt; }

}  // namespace

std::expected<std::vector<uint8_t>, DecodeError> inflate_raw(std::span<const uint8_t> stream, size_t wanted) {
  return catch_out_of_memory(DecodeError::OutOfMemory, [&]() -> std::expected<std::vector<uint8_t>, DecodeError> {
    Inflater inflater;
    z_stream& z = inflater.z;
    if (const int status = inflateInit2(&z, kRawWindowBits); status != Z_OK) return std::unexpected(failure(status));
    std::vector<uint8_t> out;
    size_t used = 0;
    std::array<uint8_t, 32 * 1024> discard;
    size_t in_pos = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      if (z.avail_in == 0) {
        // Running out of input before Z_STREAM_END is not an error: the decoded prefix is
        // returned.
        if (in_pos == stream.size()) break;  // cut short: keep what was decoded
        z.next_in = const_cast<Bytef*>(stream.data() + in_pos);
        z.avail_in = zlib_chunk(stream.size() - in_pos, kInputWindow);
        in_pos += z.avail_in;
      }
      // Grow geometrically up to `wanted`; past it, output lands in a scratch buffer and is dropped.
      const bool keep = used < wanted;
      // Example: with wanted 200000 the buffer grows to 65536, 131072, then 200000; after that
      // keep is false and output goes to discard.
      if (keep && used == out.size()) out.resize(std::min(wanted, std::max<size_t>(out.size() * 2, 64 * 1024)));
      z.next_out = keep ? out.data() + used : discard.data();
      z.avail_out = keep ? zlib_chunk(out.size() - used) : static_cast<uInt>(discard.size());
      const uInt room = z.avail_out;
      const uInt offered = z.avail_in;
      status = inflate(&z, Z_NO_FLUSH);
      if (keep) used += room - z.avail_out;
      // Z_BUF_ERROR is fatal only when inflate took no input and gave no output; without this
      // check the loop would spin forever.
      const bool stuck = status == Z_BUF_ERROR && z.avail_in == offered && z.avail_out == room;
      if (stuck || status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_STREAM_ERROR ||
          status == Z_MEM_ERROR) {
        return std::unexpected(failure(status));
      }
    }
    out.resize(used);
    return out;
  });
}

}  // namespace tidewell
