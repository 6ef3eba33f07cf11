// What went wrong inside a decoder of coded bytes (the buffer format's payload coders and the
// predictive engine alike). Decoders report only the kind; the layer above chooses the message
// and maps the kind to a Fault.
#pragma once

#include <cstdint>

namespace tidewell {

enum class DecodeError : uint8_t {
  Truncated,         // the bytes end before the data they announce
  Corrupt,           // a value the format does not allow
  LengthOutOfRange,  // a length or count beyond what the reader takes
  OutOfMemory,       // storage for a claimed length cannot be had
};

}  // namespace tidewell
