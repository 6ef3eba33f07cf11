// The sample types the predictive engine codes, and what each one is made of.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tidewell::predictive {

enum class SampleType : uint8_t { Float32, Float64, Int8, UInt8, Int16, UInt16, Int32, UInt32 };

// Bytes per sample; a value outside the enumeration gives 0.
inline constexpr size_t sample_size(SampleType type) {
  switch (type) {
    case SampleType::Int8:
    case SampleType::UInt8:
      return 1;
    case SampleType::Int16:
    case SampleType::UInt16:
      return 2;
    case SampleType::Float32:
    case SampleType::Int32:
    case SampleType::UInt32:
      return 4;
    case SampleType::Float64:
      return 8;
  }
  return 0;
}

// Float32 and Float64 are the only float types; every other type is an integer of the size
// sample_size gives.
inline constexpr bool is_float(SampleType type) { return type == SampleType::Float32 || type == SampleType::Float64; }

// The range of an integer type, as int64 (both ends included).
inline constexpr int64_t type_min(SampleType type) {
  // Unsigned types start at 0. The float types also give 0 here and in type_max, so only integer
  // types have a real range.
  switch (type) {
    case SampleType::Int8:
      return INT8_MIN;
    case SampleType::Int16:
      return INT16_MIN;
    case SampleType::Int32:
      return INT32_MIN;
    default:
      return 0;
  }
}

inline constexpr int64_t type_max(SampleType type) {
  switch (type) {
    case SampleType::Int8:
      return INT8_MAX;
    case SampleType::UInt8:
      return UINT8_MAX;
    case SampleType::Int16:
      return INT16_MAX;
    case SampleType::UInt16:
      return UINT16_MAX;
    case SampleType::Int32:
      return INT32_MAX;
    case SampleType::UInt32:
      // UINT32_MAX still fits in int64, so every integer range is exact.
      return UINT32_MAX;
    default:
      return 0;
  }
}

}  // namespace tidewell::predictive
