// Working buffers: not zero-filled (every slot is written before it is read), and an allocation
// failure becomes a failure text instead of an exception.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "src/engines/wavelet/transform/wavelet.hpp"

namespace tidewell::wavelet {

// OutOfMemory, "Cannot allocate {n} bytes to vector": n is the requested length.
Error allocation_failure(size_t n);

// A buffer of n floats whose values are left unset, or "Cannot allocate {n} bytes to vector".
Result<FloatBuffer> allocate_floats(size_t n);

// Makes `buffer` n floats long, keeping its storage when that is large enough (new slots are
// left unset), or fails with "Cannot allocate {n} bytes to vector".
Result<void> resize_floats(FloatBuffer& buffer, size_t n);

// Appends value to list, or fails with "Cannot allocate {new length} bytes to vector".
template <class T>
Result<void> append(std::vector<T>& list, T&& value) {
  try {
    list.push_back(std::move(value));
    return {};
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return std::unexpected(allocation_failure(list.size() + 1));
}

}  // namespace tidewell::wavelet
