// The C++ type of each element type, and the bits of an element as the header's fill value holds
// them (the element's own bytes, little-endian, zero-padded to 8).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "src/container/container_format.hpp"

namespace tidewell::container {

// f(T{}) for the C++ type T of `dtype`, which must have a row in kDTypes.
template <class F>
decltype(auto) with_element(DType dtype, F&& f) {
  switch (dtype) {
    case DType::Float32: return f(float{});
    case DType::Int8: return f(int8_t{});
    case DType::UInt8: return f(uint8_t{});
    case DType::Int16: return f(int16_t{});
    case DType::UInt16: return f(uint16_t{});
    case DType::Int32: return f(int32_t{});
    case DType::UInt32: return f(uint32_t{});
    default: return f(double{});
  }
}

template <class T>
uint64_t bits_of(T v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof v);  // little-endian hosts only, as everywhere in the codec
  return bits;
}

template <class T>
T element_of(uint64_t bits) {
  T v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace tidewell::container
