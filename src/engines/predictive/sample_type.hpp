// The sample types the predictive engine codes, and what each one is made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tidewell::predictive {

enum class SampleType : uint8_t { Float32, Float64, Int8, UInt8, Int16, UInt16, Int32, UInt32 };

// Calls f(std::type_identity<T>{}) for the C++ type T of `type`, and returns what it returns.
template <class F>
constexpr decltype(auto) with_sample_type(SampleType type, F&& f) {
  switch (type) {
    case SampleType::Float32:
      return f(std::type_identity<float>{});
    case SampleType::Float64:
      return f(std::type_identity<double>{});
    case SampleType::Int8:
      return f(std::type_identity<int8_t>{});
    case SampleType::UInt8:
      return f(std::type_identity<uint8_t>{});
    case SampleType::Int16:
      return f(std::type_identity<int16_t>{});
    case SampleType::UInt16:
      return f(std::type_identity<uint16_t>{});
    case SampleType::Int32:
      return f(std::type_identity<int32_t>{});
    case SampleType::UInt32:
      break;
  }
  return f(std::type_identity<uint32_t>{});
}

inline constexpr size_t sample_size(SampleType type) {
  return with_sample_type(type, []<class T>(std::type_identity<T>) { return sizeof(T); });
}

inline constexpr bool is_float(SampleType type) {
  return with_sample_type(type, []<class T>(std::type_identity<T>) { return std::is_floating_point_v<T>; });
}

}  // namespace tidewell::predictive
