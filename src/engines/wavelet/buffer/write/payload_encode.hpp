// The write side's last stage: the band list to the payload bytes of one coder.
#pragma once

#include <cstdint>
#include <vector>

#include "src/engines/wavelet/buffer/errors.hpp"
#include "src/engines/wavelet/buffer/buffer_format.hpp"
#include "src/engines/wavelet/buffer/write/quantiser.hpp"

namespace tidewell {

// Refuses a request whose payload the reader could not take back: more coefficients than the
// coder's reader takes (the arans coder's kMaxAransPairs, one pair each). Cheap: compress asks
// before any coding work. Tests lower a coder's limit to `cap` to reach it without a gigabyte
// signal.
BufferResult<void> check_coder_limit(Coder coder, uint64_t coefficients, uint64_t cap = UINT64_MAX);

struct Payload {
  std::vector<uint8_t> bytes;
  Coder coder;  // as resolved: a stored coder
};

// Consumes the bands. Fails with DeflateFailed when a coder's library does, OutOfMemory when
// memory runs out (carrying the detail count when a coder of byte pairs cannot join the bands,
// as they always have, and the coefficient count otherwise).
BufferResult<Payload> encode_payload(BandList&& bands, Coder coder);

}  // namespace tidewell
