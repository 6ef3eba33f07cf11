/*
 * Decodes a predictive-engine stream into typed samples. read_mapping parses the leading mapping
 * fields, exceptions walks the list of samples stored verbatim, and a SequenceReader yields blocks
 * of integers that write_samples maps to the sample type. decode_typed first walks the exceptions
 * without writing, only to validate them and find where the sequence starts. It then decodes every
 * block into out and walks the exceptions again, writing them over positions the blocks already
 * filled. check runs the same header steps and hands the sequence to SequenceReader::check without
 * writing anything.
 */
#include "src/engines/predictive/read/decode.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "src/common/byte_io.hpp"
#include "src/engines/predictive/format.hpp"
#include "src/engines/predictive/mapping.hpp"
#include "src/engines/predictive/read/samples.hpp"
#include "src/engines/predictive/read/sequence_reader.hpp"
#include "src/engines/predictive/varint.hpp"

namespace tidewell::predictive {

namespace {

// Reads eight little-endian bytes as the bit pattern of a double, low 32-bit half first; it fails
// with Truncated and leaves pos unmoved when fewer than eight remain.
std::expected<double, DecodeError> get_f64(std::span<const uint8_t> stream, size_t& pos) {
  if (stream.size() - pos < 8) return std::unexpected(DecodeError::Truncated);
  const double v = std::bit_cast<double>(uint64_t{load_le32(&stream[pos])} | (uint64_t{load_le32(&stream[pos + 4])} << 32));
  pos += 8;
  return v;
}

// The representations whose mapping carries an f64 factor right after the first byte; the two
// float lattices follow it with an f64 offset.
bool has_factor(Representation r) {
  return r == Representation::Quantised || r == Representation::ScaledMultiply || r == Representation::ScaledDivide ||
         r == Representation::FloatLattice || r == Representation::Float32Lattice;
}

// True when v survives a round trip through float: 0.5 does, 0.1 does not.
bool is_float32_value(double v) { return static_cast<double>(static_cast<float>(v)) == v; }

// Field order: one byte holding the representation in its low four bits and its version in the
// high four, then the factor and float offset where present, then a varint step unless Quantised
// or OrderedBits, then the integer offset for IntegerLattice. Integers and IntegerLattice are
// accepted only for non-float types, every other representation only for float types.
std::expected<Mapping, DecodeError> read_mapping(std::span<const uint8_t> stream, SampleType type, size_t& pos) {
  if (stream.empty()) return std::unexpected(DecodeError::Truncated);
  const uint8_t first = stream[pos++];
  if ((first & 15) > kLastRepresentation) return std::unexpected(DecodeError::Corrupt);
  Mapping m;
  m.representation = static_cast<Representation>(first & 15);
  const bool for_integers =
      m.representation == Representation::Integers || m.representation == Representation::IntegerLattice;
  if ((first >> 4) != version_of(m.representation) || for_integers == is_float(type)) {
    return std::unexpected(DecodeError::Corrupt);
  }
  if (has_factor(m.representation)) {
    const auto factor = get_f64(stream, pos);
    if (!factor) return std::unexpected(factor.error());
    // Written as !(x > 0) so that NaN, which compares false with everything, is refused too.
    if (!(*factor > 0) || !std::isfinite(*factor)) return std::unexpected(DecodeError::Corrupt);
    m.factor = *factor;
  }
  if (m.representation == Representation::FloatLattice || m.representation == Representation::Float32Lattice) {
    const auto offset = get_f64(stream, pos);
    if (!offset) return std::unexpected(offset.error());
    if (!std::isfinite(*offset)) return std::unexpected(DecodeError::Corrupt);
    m.offset = *offset;
  }
  // Float32Lattice is valid only for Float32 samples, and only with a factor and offset that a
  // float holds exactly.
  if (m.representation == Representation::Float32Lattice &&
      (type != SampleType::Float32 || !is_float32_value(m.factor) || !is_float32_value(m.offset))) {
    return std::unexpected(DecodeError::Corrupt);
  }
  if (m.representation != Representation::Quantised && m.representation != Representation::OrderedBits) {
    const auto step = get_varint(stream, pos);
    if (!step) return std::unexpected(step.error());
    // Every step must be nonzero and at most kMaxIntegerStep, and only IntegerLattice may have an
    // even one: step 4 is Corrupt for ScaledMultiply but accepted for IntegerLattice.
    const bool odd = m.representation != Representation::IntegerLattice;
    if (*step == 0 || (odd && *step % 2 == 0) || *step > kMaxIntegerStep) return std::unexpected(DecodeError::Corrupt);
    m.step = *step;
  }
  if (m.representation == Representation::IntegerLattice) {
    const auto offset = get_varint(stream, pos);
    if (!offset) return std::unexpected(offset.error());
    // The offset lies in [0, step), so step 5 allows offsets 0 to 4.
    if (*offset >= m.step || *offset >= kMaxIntegerOffset) return std::unexpected(DecodeError::Corrupt);
    m.offset = static_cast<double>(*offset);
  }
  return m;
}

// Walks the exceptions (checking them) from `pos` and leaves `pos` after them; with `out`, also
// writes them.
template <class T>
std::expected<void, DecodeError> exceptions(std::span<const uint8_t> stream, size_t n, size_t& pos, T* out) {
  // Layout: a varint count, then for each exception a varint gap from the index after the previous
  // one, followed by the sample's sizeof(T) little-endian bytes.
  const auto count = get_varint(stream, pos);
  if (!count) return std::unexpected(count.error());
  // Each takes at least one byte of index and the sample's bytes.
  if (*count > n || *count > (stream.size() - pos) / (1 + sizeof(T))) return std::unexpected(DecodeError::Truncated);
  uint64_t index = 0;
  for (uint64_t e = 0; e < *count; ++e) {
    const auto gap = get_varint(stream, pos);
    if (!gap) return std::unexpected(gap.error());
    // Keeps index below n and the indices strictly increasing: with n = 10, gaps 3, 0, 2 give
    // indices 3, 4, 7, while a first gap of 10 is Corrupt.
    if (*gap >= n - index) return std::unexpected(DecodeError::Corrupt);
    index += *gap;
    if (stream.size() - pos < sizeof(T)) return std::unexpected(DecodeError::Truncated);
    uint64_t bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) bits |= uint64_t{stream[pos + i]} << (8 * i);
    pos += sizeof(T);
    if (out != nullptr) {
      if constexpr (std::is_same_v<T, float>) {
        out[index] = std::bit_cast<float>(static_cast<uint32_t>(bits));
      } else if constexpr (std::is_same_v<T, double>) {
        out[index] = std::bit_cast<double>(bits);
      } else {
        out[index] = static_cast<T>(bits);  // the low bytes, two's complement
      }
    }
    ++index;
  }
  return {};
}

template <class T>
std::expected<void, DecodeError> check_typed(std::span<const uint8_t> stream, SampleType type, size_t n) {
  size_t pos = 0;
  const auto m = read_mapping(stream, type, pos);
  if (!m) return std::unexpected(m.error());
  if (m->representation != Representation::Integers) {
    // Integers streams carry no exception list, so their sequence starts right after the mapping.
    if (auto walked = exceptions<T>(stream, n, pos, nullptr); !walked) return walked;
  }
  // With no samples, nothing after the exceptions is read or checked.
  if (n == 0) return {};
  return SequenceReader::check(stream.subspan(pos), n);
}

template <class T>
std::expected<void, DecodeError> decode_typed(std::span<const uint8_t> stream, SampleType type, size_t n, T* out) {
  size_t pos = 0;
  const auto m = read_mapping(stream, type, pos);
  if (!m) return std::unexpected(m.error());
  // Kept so that the exceptions can be walked a second time, writing, once every block is out.
  const size_t exceptions_at = pos;
  const bool excepting = m->representation != Representation::Integers;
  // This walk writes nothing; it validates the list and moves pos to the sequence that follows it.
  if (excepting) {
    if (auto walked = exceptions<T>(stream, n, pos, nullptr); !walked) return walked;
  }
  if (n == 0) return {};

  auto reader = SequenceReader::open(stream.subspan(pos), n);
  if (!reader) return std::unexpected(reader.error());
  size_t done = 0;
  // Each block lands straight after the previous one in out; an empty block marks the end of the
  // sequence.
  for (;;) {
    const auto block = reader->next_block();
    if (!block) return std::unexpected(block.error());
    if (block->empty()) break;
    write_samples(*m, type, block->data(), block->size(), out + done);
    done += block->size();
  }
  // The stream is accepted only if finish() succeeds after the last block.
  if (auto finished = reader->finish(); !finished) return finished;
  if (!excepting) return {};
  // The exceptions come last because write_samples has already filled their positions with mapped
  // values, and writing them earlier would get them overwritten.
  size_t again = exceptions_at;
  return exceptions<T>(stream, n, again, out);
}

}  // namespace

std::expected<void, DecodeError> check(std::span<const uint8_t> stream, SampleType type, size_t n) {
  if (n > kMaxSamples) return std::unexpected(DecodeError::LengthOutOfRange);
  // Dispatches on type, instantiating check_typed for its element type, after the length is
  // bounded.
  return with_sample_type(type, [&]<class T>(std::type_identity<T>) { return check_typed<T>(stream, type, n); });
}

// Reads only the mapping at the stream's start, so no sample count is involved or checked.
std::expected<Mapping, DecodeError> mapping_of(std::span<const uint8_t> stream, SampleType type) {
  size_t pos = 0;
  return read_mapping(stream, type, pos);
}

std::expected<void, DecodeError> decode(std::span<const uint8_t> stream, SampleType type, size_t n, void* out) {
  if (n > kMaxSamples) return std::unexpected(DecodeError::LengthOutOfRange);
  return with_sample_type(type, [&]<class T>(std::type_identity<T>) { return decode_typed(stream, type, n, static_cast<T*>(out)); });
}

}  // namespace tidewell::predictive
