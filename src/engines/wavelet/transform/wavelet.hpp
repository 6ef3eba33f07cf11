// Multi-level discrete wavelet transforms over 32-bit floats: the contract the codec's stored
// band layout depends on (filters, borders, band lengths, level order, error texts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "src/common/fault.hpp"

namespace tidewell::wavelet {

// Codes match the codec's method codes.
enum class Family : uint8_t { Cdf53 = 0, Cdf97 = 1, Db4 = 2, Sym4 = 3 };

struct BandLengths {
  size_t approx;
  size_t detail;
};

// One level of the forward transform: level 1 is computed from the signal, level k + 1 from the
// approximation of level k.
struct Level {
  std::vector<float> approx;
  std::vector<float> detail;
};

// Storage for large working buffers: from `bytes` of 2 MiB up, whole transparent huge pages where
// the system grants them, so that fresh memory costs one page fault per 2 MiB instead of one per
// 4 KiB. Throws std::bad_alloc as operator new does.
void* allocate_large(size_t bytes);
void release_large(void* p, size_t bytes) noexcept;

// Default-initialises what a vector value-initialises: growing a buffer of floats leaves the new
// slots unset instead of zero-filling memory that is about to be overwritten. It stands alone
// rather than deriving from std::allocator, whose other members (allocate_at_least) a standard
// library may call and which would take memory from operator new that deallocate() hands to free.
template <class T>
struct Unset {
  using value_type = T;
  Unset() = default;
  template <class U>
  Unset(const Unset<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_large(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { release_large(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const Unset<U>&) const noexcept {
    return true;
  }
};

using FloatBuffer = std::vector<float, Unset<float>>;

// Failures carry the library's message text, which callers see: OutOfMemory when a buffer cannot
// be had, InvalidSetting for lengths or levels the transform cannot take. A caller knows whether
// those came from untrusted bytes (damage) or from its own choice (a bug).
template <class T>
using Result = Outcome<T>;

// The two buffers an inverse transform writes, one level into each in turn (level 1 into
// `output`). A caller that runs many inverses keeps them, so that later calls allocate nothing.
struct InverseBuffers {
  FloatBuffer output;
  FloatBuffer scratch;
};

class Transform {
 public:
  explicit Transform(Family family) : family_(family) {}

  Family family() const { return family_; }
  // 6 for CDF 5/3, 10 for CDF 9/7, 8 for Daubechies 4 and Symlet 4.
  size_t filter_length() const;
  // Shortest input one forward level accepts: 3, 4 or 8.
  size_t min_level_input() const;
  // Band lengths of one level whose input has m samples.
  BandLengths band_lengths(size_t m) const;

  // The forward transform in one buffer. Its packed layout holds level L's approximation, then
  // the details of levels L down to 1, back to back: packed_length(m, levels) values.
  size_t packed_length(size_t m, size_t levels) const;
  // `packed` holds the m-sample signal in its first m slots and has packed_length(m, levels)
  // slots; `scratch` has band_lengths(m).detail slots. Each level's approximation is written over
  // its input and its detail moved into place through `scratch`. Returns a failure text when a
  // level's input is too short, and then the buffer holds no meaningful values.
  Result<void> forward_packed(std::span<float> packed, size_t m, size_t levels, std::span<float> scratch) const;

  // Returns exactly `levels` levels (levels >= 1), or a failure text.
  Result<std::vector<Level>> forward(std::span<const float> signal, size_t levels) const;

  // `details` holds the detail sequences of levels 1..L in that order; `approx` is level L's.
  // Never reads outside the given spans, whatever their lengths. The reconstruction is written
  // into `buffers.output`, grown as needed, and its view returned. The bands serve as working
  // space and are left changed.
  Result<std::span<float>> inverse(std::span<float> approx, std::span<const std::span<float>> details,
                                   InverseBuffers& buffers) const;
  // The same into a buffer of its own, exactly as long as the reconstruction, leaving the bands
  // as they are.
  Result<FloatBuffer> inverse(std::span<const float> approx,
                              std::span<const std::span<const float>> details) const;

 private:
  // Whether one forward level takes an input of m samples, in a transform of `levels` levels.
  Result<void> check_level_input(size_t m, size_t levels) const;

  Family family_;
};

}  // namespace tidewell::wavelet
