#include "hdf5/chunk.hpp"

#include <string>

#include "src/container/write/writer.hpp"

namespace tidewell::hdf5 {

using container::fail;
using container::Result;

uint64_t chunk_bytes(const Parameters& p) {
  container::Layout layout;
  layout.dtype = p.dtype;
  layout.shape = p.chunk;
  return layout.elements() * layout.element_size();
}

Result<std::vector<uint8_t>> encode_chunk(const Parameters& p, std::span<const uint8_t> data) {
  if (data.size() != chunk_bytes(p)) {
    return fail("tidewell filter: the chunk holds " + std::to_string(data.size()) + " bytes, its shape " +
                std::to_string(chunk_bytes(p)));
  }
  container::Settings settings;
  settings.options = p.coding.options;
  settings.target = p.coding.target;
  settings.out_of_reach = container::OutOfReach::Closest;
  return container::encode(data.data(), p.dtype, p.chunk, settings);
}

Result<container::Checked> check_chunk(const Parameters& p, std::span<const uint8_t> stored) {
  auto checked = container::check(stored);
  if (!checked) return fail("tidewell filter: " + checked.error().message);
  if (checked->layout.dtype != p.dtype || checked->layout.shape != p.chunk) {
    return fail("tidewell filter: the stored chunk's element type or shape differs from the dataset's");
  }
  return checked;
}

Result<void> decode_chunk(const container::Checked& checked, void* out) {
  auto decoded = container::decode_checked(checked, out);
  if (!decoded) return fail("tidewell filter: " + decoded.error().message);
  return {};
}

}  // namespace tidewell::hdf5
