// The writing side of the byte-plane coder (stream layout in arans.hpp).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tidewell {

// Never fails. The reader takes at most kMaxAransPairs pairs: the pipeline refuses larger inputs
// before it gets here.
std::vector<uint8_t> encode_stream(std::span<const uint8_t> bytes);

// One plane with 256 << cb contexts (cb in 0..8); an empty plane gives an empty block.
std::vector<uint8_t> encode_plane(std::span<const uint8_t> plane, uint32_t cb);

}  // namespace tidewell
