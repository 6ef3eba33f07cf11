// One HDF5 chunk as one container: rows along the chunk's last axis, coded with the filter's
// parameters. Partial edge chunks arrive full-size, padded with the fill value, which the
// container records exactly (as it does NaN) and leaves out of every measure, so that the
// samples the dataset holds meet the target.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hdf5/parameters.hpp"
#include "src/container/read/reader.hpp"
#include "src/common/fault.hpp"

namespace tidewell::hdf5 {

// The chunk's bytes as HDF5 holds them in memory.
uint64_t chunk_bytes(const Parameters& p);

// `data` is the whole chunk, C order, suitably aligned for its element type. A size target the
// chunk cannot reach gives its coarsest coding, so that the chunk is still stored coded; an error
// target it cannot reach is an error, so that HDF5 keeps the chunk exact rather than break the
// bound.
Outcome<std::vector<uint8_t>> encode_chunk(const Parameters& p, std::span<const uint8_t> data);

// `stored`, checked before anything is allocated for it: a container of exactly the chunk's
// element type and shape, its checksums intact.
Outcome<container::Checked> check_chunk(const Parameters& p, std::span<const uint8_t> stored);

// A checked chunk into `out`, which holds chunk_bytes(p) bytes.
Outcome<void> decode_chunk(const container::Checked& checked, void* out);

}  // namespace tidewell::hdf5
