#include "src/engines/predictive/write/encode.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

#include "src/common/out_of_memory.hpp"
#include "src/engines/predictive/format.hpp"
#include "src/engines/predictive/mapping.hpp"
#include "src/engines/predictive/varint.hpp"
#include "src/engines/predictive/write/mapping_choice.hpp"
#include "src/engines/predictive/write/sequence_writer.hpp"

namespace tidewell::predictive {

namespace {

struct Exception {
  size_t index;
  uint64_t bits;
};

// More exceptions than this and the bound is met by coding the samples bit for bit instead.
size_t exception_limit(size_t n) { return n / 32 + 16; }

template <class T>
bool within(T decoded, T x, double max_error) {
  if constexpr (std::is_integral_v<T>) {
    return std::fabs(static_cast<double>(decoded) - static_cast<double>(x)) <= max_error;
  } else if constexpr (std::is_same_v<T, float>) {
    const float difference = std::fabs(decoded - x);
    return difference <= static_cast<float>(max_error) &&
           std::fabs(static_cast<double>(decoded) - static_cast<double>(x)) <= max_error;
  } else {
    return std::fabs(decoded - x) <= max_error;
  }
}

template <class T>
uint64_t raw_bits(T x) {
  if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<uint32_t>(x);
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<uint64_t>(x);
  } else {
    return static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(x));
  }
}

// Whether the sample x comes back as `decoded` within the bound (0: bit for bit).
template <class T>
bool fits(T decoded, T x, double max_error) {
  return max_error == 0 ? raw_bits(decoded) == raw_bits(x) : within(decoded, x, max_error);
}

void put_f64(std::vector<uint8_t>& out, double v) {
  const auto bits = std::bit_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

void put_mapping(std::vector<uint8_t>& out, const Mapping& m) {
  const Representation r = m.representation;
  out.push_back(static_cast<uint8_t>((version_of(r) << 4) | static_cast<uint8_t>(r)));
  const bool float_lattice = r == Representation::FloatLattice || r == Representation::Float32Lattice;
  if (r == Representation::Quantised || r == Representation::ScaledMultiply || r == Representation::ScaledDivide ||
      float_lattice) {
    put_f64(out, m.factor);
  }
  if (float_lattice) put_f64(out, m.offset);
  if (r != Representation::Quantised && r != Representation::OrderedBits) put_varint(out, m.step);
  if (r == Representation::IntegerLattice) put_varint(out, static_cast<uint64_t>(m.offset));
}

// Lossy streams predict from fewer values: quantisation noise leaves the longer predictors
// little to find (a percent or two), and each value predicted costs its order in decoding.
// (IntegerLattice's step is its lattice's, lossless or not.)
uint32_t max_order_for(const Mapping& m) {
  constexpr uint32_t kLossyOrder = 16;
  const bool lossy = m.representation == Representation::Quantised ||
                     (m.step > 1 && m.representation != Representation::IntegerLattice);
  return lossy ? kLossyOrder : kMaxOrder;
}

uint32_t block_log2_for(size_t n) {
  const auto length = static_cast<uint32_t>(std::bit_width(n > 1 ? n - 1 : 1));
  return std::clamp<uint32_t>(length, kMinBlockLog2, 12);
}

// The sample a reader rebuilds from value y.
template <class T>
T sample_of(const Mapping& m, int64_t y) {
  if constexpr (std::is_floating_point_v<T>) {
    return reconstruct_float<T>(m, y);
  } else {
    return static_cast<T>(reconstruct_integer(m, y, std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max()));
  }
}

// values[i] = the value of x[start + i] for i < count; the samples that do not come back within
// the bound join the exceptions (but for Integers, which has no list and needs no check), false
// once more than `limit` would. A reader writes an exception over its value, so the lattices
// hold the value before it there (`last`, carried between blocks), which costs the prediction
// nothing; the earlier representations keep the bytes they always wrote. One loop per
// representation, with the mapping a local the stores cannot alias: value_of and the rebuilding
// lose their switch, and the reciprocals they take leave the loop.
template <class T>
bool map_block(const Mapping& m, const T* x, size_t start, size_t count, double max_error, int64_t* values,
               std::vector<Exception>& exceptions, size_t limit, int64_t& last) {
  auto run = [&]<Representation R>() {
    Mapping local = m;
    local.representation = R;
    for (size_t i = 0; i < count; ++i) {
      values[i] = value_of(local, x[start + i]);
      if constexpr (R != Representation::Integers) {
        if (!fits(sample_of<T>(local, values[i]), x[start + i], max_error)) [[unlikely]] {
          if (exceptions.size() == limit) return false;
          exceptions.push_back({start + i, raw_bits(x[start + i])});
          if constexpr (version_of(R) > 1) values[i] = last;
        }
      }
      last = values[i];
    }
    return true;
  };
  switch (m.representation) {
    case Representation::Quantised:
      return run.template operator()<Representation::Quantised>();
    case Representation::ScaledMultiply:
      return run.template operator()<Representation::ScaledMultiply>();
    case Representation::ScaledDivide:
      return run.template operator()<Representation::ScaledDivide>();
    case Representation::FloatLattice:
      return run.template operator()<Representation::FloatLattice>();
    case Representation::Float32Lattice:
      return run.template operator()<Representation::Float32Lattice>();
    case Representation::OrderedBits:
      return run.template operator()<Representation::OrderedBits>();
    case Representation::IntegerLattice:
      return run.template operator()<Representation::IntegerLattice>();
    case Representation::Integers:
      break;
  }
  return run.template operator()<Representation::Integers>();
}

// The stream of x under mapping m; for floats, nullopt once more than `limit` samples would be
// stored whole.
template <class T>
std::optional<std::vector<uint8_t>> encode_mapped(const Mapping& m, const T* x, size_t n, double max_error,
                                                  size_t limit) {
  std::vector<Exception> exceptions;
  std::optional<SequenceWriter> writer;
  if (n > 0) {
    writer.emplace(n, block_log2_for(n), max_order_for(m));
    std::vector<int64_t> values(std::min(n, writer->block_size()));
    int64_t last = 0;
    for (size_t start = 0; start < n; start += writer->block_size()) {
      const size_t count = std::min(n - start, writer->block_size());
      if (!map_block(m, x, start, count, max_error, values.data(), exceptions, limit, last)) return std::nullopt;
      writer->add_block(values.data(), count);
    }
  }
  // The sequence goes straight after the header, so that the stream is never copied whole.
  std::vector<uint8_t> out;
  put_mapping(out, m);
  if (m.representation != Representation::Integers) {
    put_varint(out, exceptions.size());
    size_t previous = 0;
    for (const Exception& e : exceptions) {
      put_varint(out, e.index - previous);
      previous = e.index + 1;
      for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(e.bits >> (8 * i)));
    }
  }
  if (writer) writer->finish(out);
  return out;
}

template <class T>
std::vector<uint8_t> encode_samples(const T* x, size_t n, double max_error) {
  if (auto stream = encode_mapped(choose_mapping(x, n, max_error), x, n, max_error, exception_limit(n))) {
    return std::move(*stream);
  }
  // Too many samples the quantiser cannot bring within the bound: bit for bit instead.
  return std::move(*encode_mapped(lossless_mapping(x, n), x, n, 0.0, n));
}

template <class T>
bool all_finite(const T* x, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(x[i])) return false;
  }
  return true;
}

template <class T>
std::expected<std::vector<uint8_t>, EncodeError> encode_typed(const void* samples, size_t n, double max_error) {
  const auto* x = static_cast<const T*>(samples);
  if constexpr (std::is_floating_point_v<T>) {
    if (!all_finite(x, n)) return std::unexpected(EncodeError::NonFinite);
  }
  return catch_out_of_memory(EncodeError::OutOfMemory, [&]() -> std::expected<std::vector<uint8_t>, EncodeError> {
    return encode_samples(x, n, max_error);
  });
}

}  // namespace

std::expected<std::vector<uint8_t>, EncodeError> encode(const void* samples, SampleType type, size_t n,
                                                       double max_error) {
  if (!(max_error >= 0)) return std::unexpected(EncodeError::InvalidBound);
  if (n > kMaxSamples) return std::unexpected(EncodeError::TooLong);
  return with_sample_type(type, [&]<class T>(std::type_identity<T>) { return encode_typed<T>(samples, n, max_error); });
}

}  // namespace tidewell::predictive
