#include "src/engines/wavelet/transform/buffer.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace tidewell::wavelet {

namespace {

// Under AddressSanitizer every buffer comes from operator new, so that its bounds are checked:
// the sanitizer sees nothing of memory mapped here.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLarge = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapLarge = false;
#else
constexpr bool kMapLarge = true;
#endif
#else
constexpr bool kMapLarge = true;
#endif

constexpr size_t kHugePage = size_t{2} << 20;

bool mapped_directly(size_t bytes) { return kMapLarge && bytes >= kHugePage; }

size_t round_up(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

// Large buffers are mapped directly rather than taken from malloc: their memory goes back to the
// system the moment they are freed, where malloc would raise its mapping threshold after the first
// free and keep later buffers, huge pages and all, in a heap it seldom trims.
void* allocate_large(size_t bytes) {
  if (!mapped_directly(bytes)) return ::operator new(bytes);
  if (bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
  const size_t length = round_up(bytes, kHugePage);
  // One huge page more than needed, so that the mapping holds an aligned start; the slack on
  // either side is handed back at once.
  void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto first = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = round_up(first, kHugePage);
  if (aligned > first) munmap(mapped, aligned - first);
  if (const size_t tail = first + kHugePage - aligned; tail > 0) {
    munmap(reinterpret_cast<void*>(aligned + length), tail);
  }
  void* p = reinterpret_cast<void*>(aligned);
  madvise(p, length, MADV_HUGEPAGE);  // advice only: without huge pages the buffer works the same
  return p;
}

void release_large(void* p, size_t bytes) noexcept {
  if (!mapped_directly(bytes)) {
    ::operator delete(p);
  } else {
    munmap(p, round_up(bytes, kHugePage));
  }
}

// "bytes" although n counts elements: the library's own text, which callers see; leave it be.
Error allocation_failure(size_t n) {
  return {Fault::OutOfMemory, "Cannot allocate " + std::to_string(n) + " bytes to vector"};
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
