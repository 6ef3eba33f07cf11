// The write side's last stage: the band list to the payload bytes of one coder.
#pragma once

#include <cstdint>
#include <vector>

#include "src/buffer/errors.hpp"
#include "src/buffer/buffer_format.hpp"
#include "src/buffer/write/quantiser.hpp"

namespace tidewell {

// The coder a request resolves to, as the header records it: Auto and every code above CModel
// mean CModel.
Coder resolve_coder(Coder requested);

// Refuses a request whose payload the reader could not take back: with the arans coder, more
// than `max_arans_pairs` coefficients (one pair each). Cheap: compress asks before any coding
// work. Tests lower the limit to reach it without a gigabyte signal.
Result<void> check_coder_limit(Coder coder, uint64_t coefficients, uint64_t max_arans_pairs = kMaxAransPairs);

struct Payload {
  std::vector<uint8_t> bytes;
  Coder coder;  // as resolved: Deflate, Arans or CModel
};

// Consumes the bands. Fails with DeflateFailed when zlib does, OutOfMemory when memory runs out
// (carrying the detail count when the deflate and arans coders cannot join the bands, as they
// always have, and the coefficient count otherwise).
Result<Payload> encode_payload(BandList&& bands, Coder coder);

}  // namespace tidewell
