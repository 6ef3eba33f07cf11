// How a stream's integer sequence maps back to samples: the representation and its parameters
// (format.hpp), and the reconstruction both sides compute, so that the writer checks every
// sample against exactly what the reader will produce.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "src/engines/predictive/format.hpp"

namespace tidewell::predictive {

struct Mapping {
  Representation representation = Representation::Integers;
  uint64_t step = 1;    // the integer step (odd but for IntegerLattice)
  double factor = 0;    // Quantised: the step; ScaledMultiply and the float lattices: the gain;
                        // ScaledDivide: the divisor
  double offset = 0;    // the lattices: added last (IntegerLattice: a whole number below the step)
};

// The ordering of float bits as integers: negative floats (sign bit set) have their other bits
// flipped, so that the integers rise with the values. The map is its own inverse.
inline int32_t ordered(int32_t bits) { return bits ^ ((bits >> 31) & 0x7FFFFFFF); }
inline int64_t ordered(int64_t bits) { return bits ^ ((bits >> 63) & 0x7FFFFFFFFFFFFFFF); }

// FloatLattice's sample of the scaled value v: a product and a sum, each rounded. The files that
// compute it are built without fused multiply-adds (CMakeLists.txt), which would round once.
template <class T>
T lattice_sample(int64_t v, double gain, double offset) {
  return static_cast<T>(static_cast<double>(v) * gain + offset);
}

// Float32Lattice's: float32(v) times the gain, rounded to float32, plus the offset, rounded to
// float32, as float32 arrays compute it. Each operation is taken in double and rounded once more,
// which gives the float32 result: a double holds more than twice float32's digits.
inline float float32_lattice_sample(int64_t v, double gain, double offset) {
  const auto product = static_cast<float>(static_cast<double>(static_cast<float>(v)) * gain);
  return static_cast<float>(static_cast<double>(product) + offset);
}

// The float sample of value y (float and double only).
template <class T>
T reconstruct_float(const Mapping& m, int64_t y) {
  static_assert(std::is_floating_point_v<T>);
  const auto scaled = static_cast<int64_t>(static_cast<uint64_t>(y) * m.step);  // modulo 2^64
  double d = 0;
  switch (m.representation) {
    case Representation::Quantised:
      d = static_cast<double>(y) * m.factor;
      break;
    case Representation::ScaledMultiply:
      d = static_cast<double>(scaled) * m.factor;
      break;
    case Representation::ScaledDivide:
      d = static_cast<double>(scaled) / m.factor;
      break;
    case Representation::FloatLattice:
      return lattice_sample<T>(scaled, m.factor, m.offset);
    case Representation::Float32Lattice:
      return static_cast<T>(float32_lattice_sample(scaled, m.factor, m.offset));
    case Representation::OrderedBits:
      if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<float>(ordered(static_cast<int32_t>(static_cast<uint32_t>(y))));
      } else {
        return std::bit_cast<double>(ordered(y));
      }
    case Representation::Integers:
    case Representation::IntegerLattice:
      break;
  }
  // IEEE 754 rounding, to infinity beyond the float range: for the floating-point types the
  // language supports, whose range includes the infinities, this conversion is defined.
  return static_cast<T>(d);
}

// The integer sample of value y: y * step + offset, held to the type's range [low, high].
inline int64_t reconstruct_integer(const Mapping& m, int64_t y, int64_t low, int64_t high) {
  int64_t v;
  if (__builtin_mul_overflow(y, static_cast<int64_t>(m.step), &v) ||
      __builtin_add_overflow(v, static_cast<int64_t>(m.offset), &v)) {
    return y < 0 ? low : high;
  }
  return v < low ? low : (v > high ? high : v);
}

}  // namespace tidewell::predictive
