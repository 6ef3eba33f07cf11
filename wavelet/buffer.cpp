#include "wavelet/buffer.hpp"

namespace tidewell::wavelet {

// "bytes" although n counts elements: the library's own text, which callers see; leave it be.
std::string allocation_failure(size_t n) {
  return "Cannot allocate " + std::to_string(n) + " bytes to vector";
}

Result<std::vector<float>> allocate_floats(size_t n) {
  try {
    return std::vector<float>(n);
  } catch (const std::bad_alloc&) {
    return std::unexpected(allocation_failure(n));
  } catch (const std::length_error&) {
    return std::unexpected(allocation_failure(n));
  }
}

}  // namespace tidewell::wavelet
