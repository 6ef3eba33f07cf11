/*
 * Encodes the quantised band list into one coder's payload. A coder with a band encoder gets
 * read-only views of each band as they are. Otherwise the bands are joined in list order,
 * approximation first, and handed over as little-endian byte pairs. check_coder_limit is the cheap
 * count check that compress runs before any of this. Each allocation runs under
 * catch_out_of_memory.
 */
#include "src/engines/wavelet/buffer/write/payload_encode.hpp"

#include <bit>
#include <span>
#include <string>

#include "src/common/out_of_memory.hpp"

namespace tidewell {
namespace {

// The deflate and arans coders code the approximation band followed by the detail bands as
// little-endian 16-bit pairs; the approximation band is grown once to hold them all.
BufferResult<std::vector<int16_t>> concatenate(BandList& bands) {
  // Only the detail bands are counted: band 0 is moved, not copied, so only detail_count elements
  // are added. This needs a non-empty list, and quantise_bands always adds the approximation
  // first.
  size_t detail_count = 0;
  for (size_t b = 1; b < bands.size(); ++b) detail_count += bands[b].size();
  std::vector<int16_t> all = std::move(bands.front());
  return catch_out_of_memory(BufferError::out_of_memory(detail_count), [&]() -> BufferResult<std::vector<int16_t>> {
    // A single reserve means the inserts below never reallocate.
    all.reserve(all.size() + detail_count);
    for (size_t b = 1; b < bands.size(); ++b) all.insert(all.end(), bands[b].begin(), bands[b].end());
    return std::move(all);
  });
}

std::span<const uint8_t> as_le_bytes(const std::vector<int16_t>& coefficients) {
  // Reinterpreting the int16 storage gives little-endian bytes only on a little-endian host, so a
  // big-endian build stops here.
  static_assert(std::endian::native == std::endian::little, "coefficient bytes are stored little-endian");
  // Two bytes per coefficient.
  return {reinterpret_cast<const uint8_t*>(coefficients.data()), coefficients.size() * 2};
}

}  // namespace

BufferResult<void> check_coder_limit(Coder coder, uint64_t coefficients, uint64_t cap) {
  const CoderRow& row = resolve_coder_row(coder);
  // A row limit of UINT64_MAX means unlimited and ignores cap. Otherwise the smaller limit
  // applies: a row limit of 1000 with cap 10 refuses 11 coefficients.
  const uint64_t limit = row.max_coefficients == UINT64_MAX ? UINT64_MAX : std::min(row.max_coefficients, cap);
  if (coefficients <= limit) return {};
  return std::unexpected(BufferError::unsupported_configuration(
      "The " + std::string(row.name) + " coder takes at most " + std::to_string(limit) +
      " coefficients, but this signal has " + std::to_string(coefficients) + "; use the default coder"));
}

BufferResult<Payload> encode_payload(BandList&& bands, Coder requested) {
  const CoderRow& row = resolve_coder_row(requested);
  size_t count = 0;
  for (const auto& band : bands) count += band.size();
  // Built once and shared by both paths; it carries the total over all bands.
  const BufferError out_of_memory = BufferError::out_of_memory(count);
  if (row.encode_bands != nullptr) {
    return catch_out_of_memory(out_of_memory, [&]() -> BufferResult<Payload> {
      // The views borrow the bands, which stay alive until the call returns.
      const std::vector<std::span<const int16_t>> views(bands.begin(), bands.end());
      return Payload{row.encode_bands(views), row.code};
    });
  }
  auto all = concatenate(bands);
  if (!all) return std::unexpected(all.error());
  // The joined copy is complete, so the emptied front and the detail bands are released before the
  // coder allocates its output.
  bands = {};
  return catch_out_of_memory(out_of_memory, [&]() -> BufferResult<Payload> {
    auto coded = row.encode_bytes(as_le_bytes(*all));
    // Any failure of encode_bytes is reported as DeflateFailed, whichever coder it was.
    if (!coded) return std::unexpected(BufferError::deflate_failed(std::move(coded.error())));
    return Payload{std::move(*coded), row.code};
  });
}

}  // namespace tidewell
