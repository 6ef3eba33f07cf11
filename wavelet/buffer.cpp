#include "wavelet/buffer.hpp"

#include <sys/mman.h>

#include <cstdlib>

namespace tidewell::wavelet {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

void* allocate_large(size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
  madvise(p, rounded, MADV_HUGEPAGE);  // advice only: without huge pages the buffer works the same
  return p;
}

void release_large(void* p, size_t bytes) noexcept {
  if (bytes < kHugePage) {
    ::operator delete(p);
  } else {
    std::free(p);
  }
}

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
