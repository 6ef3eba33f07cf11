// The byte-plane coder: a byte sequence <-> two order-1 adaptive binary rANS planes.
// arans_encode.hpp and arans_decode.hpp hold the two sides; this header, the plane model they
// share.
//
// Stream of n bytes: up to kStoredStreamMax bytes, the input itself. Otherwise: the odd flag
// (n & 1), the context bits cb, the pair count P = n >> 1 and plane A's block length (both LEB128
// varints), plane A's block (the bytes at even positions), plane B's block (odd positions), and
// the last input byte when n is odd.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tidewell {

// One probability table per plane of 256 << cb contexts.
inline size_t plane_contexts(uint32_t cb) { return size_t{256} << cb; }

// The 256-context block that codes a byte: the top cb bits of the previous byte of the plane.
// Within it, the byte's bits walk a binary tree over contexts 1..255 (context 0 is never used).
inline size_t block_base(uint32_t prev, uint32_t cb) { return static_cast<size_t>(prev >> (8 - cb)) << 8; }

}  // namespace tidewell
