// Counts the bytes held through operator new, for allocations.hpp. Each block carries its size in
// front of it, so that every form of delete can give it back.
#include "fuzz/allocations.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kPrefix = alignof(std::max_align_t);
std::atomic<size_t> held{0};
std::atomic<size_t> peak{0};

void* take(size_t size) {
  void* block = std::malloc(size + kPrefix);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(block) = size;
  const size_t now = held.fetch_add(size, std::memory_order_relaxed) + size;
  size_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(block) + kPrefix;
}

void give(void* p) noexcept {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - kPrefix;
  held.fetch_sub(*static_cast<size_t*>(block), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

// Over-aligned allocations are not counted: the readers make them only of a fixed size (the
// predictive reader's tables).
void* operator new(size_t size) { return take(size); }
void* operator new[](size_t size) { return take(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return take(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, size_t) noexcept { give(p); }
void operator delete[](void* p, size_t) noexcept { give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }

namespace tidewell::fuzz {

size_t peak_allocated_during(void (*f)(void*), void* context) {
  const size_t before = held.load(std::memory_order_relaxed);
  peak.store(before, std::memory_order_relaxed);
  f(context);
  return peak.load(std::memory_order_relaxed) - before;
}

}  // namespace tidewell::fuzz
