#include "wavelet/buffer.hpp"

namespace tidewell::wavelet {

// "bytes" although n counts elements: the library's own text, which callers see; leave it be.
std::string allocation_failure(size_t n) {
  return "Cannot allocate " + std::to_string(n) + " bytes to vector";
}

Result<void> resize_floats(FloatBuffer& buffer, size_t n) {
  try {
    buffer.resize(n);
    return {};
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return std::unexpected(allocation_failure(n));
}

Result<FloatBuffer> allocate_floats(size_t n) {
  FloatBuffer buffer;
  if (auto resized = resize_floats(buffer, n); !resized) return std::unexpected(resized.error());
  return buffer;
}

}  // namespace tidewell::wavelet
