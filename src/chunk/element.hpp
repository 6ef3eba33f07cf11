// The element types a chunk's samples may have (the codes the container's header stores), the C++
// type of each, and the bits of an element as a fill value holds them (the element's own bytes,
// little-endian, zero-padded to 8).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace tidewell {

enum class DType : uint8_t {
  Float32 = 1,
  Float64 = 2,
  Int8 = 3,
  UInt8 = 4,
  Int16 = 5,
  UInt16 = 6,
  Int32 = 7,
  UInt32 = 8,
};

struct DTypeRow {
  DType code;
  std::string_view name;  // as NumPy names it
  size_t size;            // bytes an element
  bool integer;
  bool is_signed;
  uint8_t first_version;  // the container version that introduced it
};

inline constexpr std::array<DTypeRow, 8> kDTypes{{
    {DType::Float32, "float32", 4, false, true, 1},
    {DType::Float64, "float64", 8, false, true, 1},
    {DType::Int8, "int8", 1, true, true, 2},
    {DType::UInt8, "uint8", 1, true, false, 2},
    {DType::Int16, "int16", 2, true, true, 2},
    {DType::UInt16, "uint16", 2, true, false, 2},
    {DType::Int32, "int32", 4, true, true, 2},
    {DType::UInt32, "uint32", 4, true, false, 2},
}};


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

}  // namespace tidewell
