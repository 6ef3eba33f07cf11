/*
 * Adapts the HDF5 filter's Parameters to the container codec. chunk_bytes gives the byte size
 * implied by a chunk's element type and shape. encode_chunk refuses data of any other size and
 * copies the coding into container settings. Reading takes two steps: check_chunk runs before
 * anything is allocated, then decode_chunk writes into the caller's buffer. Container errors keep
 * their fault and gain a filter prefix.
 */
#include "hdf5/chunk.hpp"

#include <string>

#include "src/container/write/writer.hpp"

namespace tidewell::hdf5 {


// A Layout built only to get the element count of the chunk shape times the element size.
uint64_t chunk_bytes(const Parameters& p) {
  container::Layout layout;
  layout.dtype = p.dtype;
  layout.shape = p.chunk;
  return layout.elements() * layout.element_size();
}

Outcome<std::vector<uint8_t>> encode_chunk(const Parameters& p, std::span<const uint8_t> data) {
  if (data.size() != chunk_bytes(p)) {
    return failure(Fault::InvalidSetting, "tidewell filter: the chunk holds " + std::to_string(data.size()) +
                                              " bytes, its shape " + std::to_string(chunk_bytes(p)));
  }
  container::Settings settings;
  settings.options = p.coding.options;
  settings.target = p.coding.target;
  settings.engine = p.coding.engine;
  settings.fill_bits = p.fill_bits;
  // Closest makes an unreachable size target still produce a coding instead of an error.
  settings.out_of_reach = OutOfReach::Closest;
  return container::encode(data.data(), p.dtype, p.chunk, settings);
}

Outcome<container::Checked> check_chunk(const Parameters& p, std::span<const uint8_t> stored) {
  auto checked = container::check(stored);
  if (!checked) return failure(checked.error().fault, "tidewell filter: " + checked.error().message);
  // A valid container of another element type or shape is reported as damaged, so decode_chunk
  // only fills `out` with a chunk laid out as the dataset expects.
  if (checked->layout.dtype != p.dtype || checked->layout.shape != p.chunk) {
    return failure(Fault::Damaged,
                   "tidewell filter: the stored chunk's element type or shape differs from the dataset's");
  }
  return checked;
}

Outcome<void> decode_chunk(const container::Checked& checked, void* out) {
  auto decoded = container::decode_checked(checked, out);
  if (!decoded) return failure(decoded.error().fault, "tidewell filter: " + decoded.error().message);
  return {};
}

}  // namespace tidewell::hdf5
