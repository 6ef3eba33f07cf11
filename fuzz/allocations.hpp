// What a decoder allocates, against what its input can justify: no input of n bytes may make a
// reader hold more than a fixed amount per byte (fuzz/allocations.cpp counts every operator new
// of the program it is linked into).
#pragma once

#include <cstddef>

namespace tidewell::fuzz {

// The most bytes held at once through operator new while `f` ran, above what was held before.
size_t peak_allocated_during(void (*f)(void*), void* context);

template <class F>
size_t peak_allocated(F&& f) {
  return peak_allocated_during([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

// The most a reader may hold for an input of `size` bytes. The densest coding of any engine
// yields about 2048 samples a byte (the wavelet engine's context model; the predictive stream
// stays below 784), and decoding a sample holds its output (at most 8 bytes) and a few words of
// working space.
inline size_t allocation_budget(size_t size) {
  constexpr size_t kPerByte = 2048 * 32;
  constexpr size_t kFixed = size_t{1} << 20;
  return kFixed + kPerByte * size;
}

}  // namespace tidewell::fuzz
