/*
 * Turns a block of decoded integers into samples of the stream's type by the mapping read from its
 * header. write_samples picks write_floats for floating types and write_integers otherwise. decode
 * calls it once per block, with out advanced past earlier blocks, and each call writes exactly
 * count outputs from y[0..count).
 */
#include "src/engines/predictive/read/samples.hpp"

#include "src/engines/predictive/predictor.hpp"
#include "src/engines/predictive/simd.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>

namespace tidewell::predictive {

namespace {

// Products with the step are taken in uint64 so that they wrap modulo 2^64 rather than overflow,
// then reinterpreted as int64 before the conversion to double.
template <class T>
TIDEWELL_CLONES
void write_floats(const Mapping& m, const int64_t* y, size_t count, T* out) {
  const double factor = m.factor;
  const uint64_t step = m.step;
  switch (m.representation) {
    case Representation::Quantised:
      // Quantised has no step: y = 3 with factor 0.25 gives 0.75.
      for (size_t i = 0; i < count; ++i) out[i] = static_cast<T>(static_cast<double>(y[i]) * factor);
      return;
    case Representation::ScaledMultiply:
      for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<T>(static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(y[i]) * step)) * factor);
      }
      return;
    case Representation::ScaledDivide:
      // ScaledDivide divides where ScaledMultiply multiplies: y = 3, step 5, factor 10 gives 1.5.
      for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<T>(static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(y[i]) * step)) / factor);
      }
      return;
    case Representation::FloatLattice:
      for (size_t i = 0; i < count; ++i) {
        out[i] = lattice_sample<T>(static_cast<int64_t>(static_cast<uint64_t>(y[i]) * step), factor, m.offset);
      }
      return;
    case Representation::Float32Lattice:
      for (size_t i = 0; i < count; ++i) {
        const auto scaled = static_cast<int64_t>(static_cast<uint64_t>(y[i]) * step);
        out[i] = static_cast<T>(float32_lattice_sample(scaled, factor, m.offset));
      }
      return;
    case Representation::OrderedBits:
      for (size_t i = 0; i < count; ++i) out[i] = reconstruct_float<T>(m, y[i]);
      return;
    // read_mapping refuses these representations for float types, so nothing is written.
    case Representation::Integers:
    case Representation::IntegerLattice:
      return;
  }
}

template <class T>
TIDEWELL_CLONES
void write_integers(const Mapping& m, const int64_t* y, size_t count, T* out) {
  // The bounds of T as int64: for int16, low = -1 << 15 = -32768 and high = ~0 >> 49 = 32767; for
  // uint8, 0 and 255.
  constexpr int64_t low = std::is_signed_v<T> ? INT64_C(-1) << (8 * sizeof(T) - 1) : 0;
  constexpr auto high = static_cast<int64_t>(~uint64_t{0} >> (64 - 8 * sizeof(T) + std::is_signed_v<T>));
  if (m.representation == Representation::IntegerLattice) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<T>(reconstruct_integer(m, y[i], low, high));
    return;
  }
  // With step 1 no product is needed, only saturation to T's range: 40000 stored into int16 gives
  // 32767.
  if (m.step == 1) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<T>(y[i] < low ? low : (y[i] > high ? high : y[i]));
    return;
  }
  // Where no value of the block overflows times the step (every one of a valid stream), the
  // plain product and clamp, a loop the compiler vectorises; the checked one otherwise.
  if (width_of(y, count) + std::bit_width(m.step) <= 63) {
    // Safe because |y| < 2^width and step < 2^bit_width(step): with width 20 and step 5 (3 bits),
    // every product stays below 2^23.
    const auto step = static_cast<int64_t>(m.step);
    for (size_t i = 0; i < count; ++i) {
      const int64_t v = y[i] * step;
      out[i] = static_cast<T>(v < low ? low : (v > high ? high : v));
    }
    return;
  }
  // Otherwise each sample goes through reconstruct_integer with the same bounds.
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<T>(reconstruct_integer(m, y[i], low, high));
}

}  // namespace

// Dispatches on type; out must have room for count samples of it.
void write_samples(const Mapping& m, SampleType type, const int64_t* y, size_t count, void* out) {
  with_sample_type(type, [&]<class T>(std::type_identity<T>) {
    if constexpr (std::is_floating_point_v<T>) {
      write_floats(m, y, count, static_cast<T*>(out));
    } else {
      write_integers(m, y, count, static_cast<T*>(out));
    }
  });
}

}  // namespace tidewell::predictive
