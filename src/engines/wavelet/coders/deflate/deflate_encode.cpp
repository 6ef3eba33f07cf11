/*
 * Compresses bytes into one finished raw DEFLATE stream at level 6 through zlib, doubling the
 * output buffer whenever it fills; the Deflater guard ends the zlib stream on every return.
 */
#include "src/engines/wavelet/coders/deflate/deflate_encode.hpp"

#include "src/engines/wavelet/coders/deflate/zlib_raw.hpp"

namespace tidewell {
namespace {

constexpr int kLevel = 6;

// Ends the stream on every way out, a failed allocation of the output included.
struct Deflater {
  z_stream z{};
  ~Deflater() { deflateEnd(&z); }
};

}  // namespace

std::expected<std::vector<uint8_t>, std::string> deflate_raw(std::span<const uint8_t> bytes) {
  Deflater deflater;
  z_stream& z = deflater.z;
  if (deflateInit2(&z, kLevel, Z_DEFLATED, kRawWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::unexpected("corrupt deflate stream");
  }
  // Example: 4000 input bytes start the buffer at 1064 bytes; the loop doubles it from there.
  std::vector<uint8_t> out(std::max<size_t>(64, bytes.size() / 4 + 64));
  size_t in_pos = 0;
  size_t out_pos = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (out_pos == out.size()) out.resize(out.size() * 2);
    z.next_in = const_cast<Bytef*>(bytes.data() + in_pos);
    z.avail_in = zlib_chunk(bytes.size() - in_pos);
    z.next_out = out.data() + out_pos;
    z.avail_out = zlib_chunk(out.size() - out_pos);
    const uInt offered = z.avail_in;
    // Z_FINISH is passed only when the chunk offered reaches the end of input, so input longer
    // than a uInt goes first with Z_NO_FLUSH; empty input finishes at once.
    const bool last = in_pos + offered == bytes.size();
    const uInt room = z.avail_out;
    status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    in_pos += offered - z.avail_in;
    out_pos += room - z.avail_out;
    if (status == Z_STREAM_ERROR) return std::unexpected("corrupt deflate stream");
    if (status == Z_BUF_ERROR && z.avail_in == offered && z.avail_out == room) {
      return std::unexpected("failed to write whole buffer");
    }
  }
  out.resize(out_pos);
  return out;
}

}  // namespace tidewell
