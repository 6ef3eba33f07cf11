// zlib in raw DEFLATE mode (RFC 1951, no zlib or gzip wrapper), shared by deflate.cpp and
// inflate.cpp.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace tidewell {

// Negative window bits select raw DEFLATE with a 32 KiB window.
inline constexpr int kRawWindowBits = -15;

// zlib counts in uInt, so long buffers go through in chunks of at most `limit` bytes.
inline uInt zlib_chunk(size_t remaining, size_t limit = std::numeric_limits<uInt>::max()) {
  return static_cast<uInt>(std::min(remaining, limit));
}

}  // namespace tidewell
