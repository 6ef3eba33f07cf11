// The HDF5 filter's parameter parser on any words, as a file's dataset header or a caller's
// compression options hold them: either parameters, which set_local writes back as exactly the
// words they were read from (layout 2; layout 1 to the same settings in layout 2), or a refusal
// that renders and blames the setting. The first byte chooses, in its low bit, whether the rest
// is read as a stored set or handed to set_local as a caller's words with a dataset made from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hdf5/parameters.hpp"
#include "src/common/byte_io.hpp"

namespace tidewell::fuzz {

inline bool refused_well(const Error& error) {
  return error.fault == Fault::InvalidSetting && !error.message.empty();
}

inline bool same(const hdf5::Parameters& a, const hdf5::Parameters& b) {
  const auto& x = a.coding;
  const auto& y = b.coding;
  return x.options.method == y.options.method && x.options.scale == y.options.scale &&
         x.options.cutoff == y.options.cutoff && x.options.coder == y.options.coder &&
         x.options.quant_multiplier == y.options.quant_multiplier && x.target.kind == y.target.kind &&
         x.target.value == y.target.value && x.engine == y.engine && a.dtype == b.dtype &&
         a.fill_bits == b.fill_bits && a.chunk == b.chunk;
}

// A stored set: parsed, then written back by set_local from what was parsed.
inline bool stored_holds(std::span<const uint32_t> words) {
  const auto p = hdf5::parse(words);
  if (!p) return refused_well(p.error());
  const auto again = hdf5::local_words(words, p->dtype, p->fill_bits, p->chunk);
  if (!again) return false;
  if (words[0] == hdf5::kLayoutVersion && *again != std::vector<uint32_t>(words.begin(), words.end())) return false;
  const auto reparsed = hdf5::parse(*again);
  return reparsed && same(*reparsed, *p);
}

// A caller's words on a dataset of the element type, fill value and chunk shape the first words
// give (code, fill flag, fill low, fill high, rank, then the shape).
inline bool given_holds(std::span<const uint32_t> words) {
  if (words.size() < 5) return true;
  const auto dtype = static_cast<DType>(words[0] & 0xFF);
  if (row_of(kDTypes, dtype) == nullptr) return true;
  const std::optional<uint64_t> fill =
      words[1] & 1 ? std::optional(uint64_t{words[3]} << 32 | words[2]) : std::nullopt;
  const size_t rank = std::min<size_t>(words[4] % 40, words.size() - 5);
  const std::vector<uint64_t> chunk(words.begin() + 5, words.begin() + 5 + static_cast<long>(rank));
  const auto given = words.subspan(5 + rank);
  const auto local = hdf5::local_words(given, dtype, fill, chunk);
  if (!local) return refused_well(local.error());
  const auto p = hdf5::parse(*local);
  return p && p->dtype == dtype && p->fill_bits == fill && p->chunk == chunk;
}

// True when the property holds for `bytes`.
inline bool hdf5_parameters_holds(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return true;
  std::vector<uint32_t> words((bytes.size() - 1) / 4);
  for (size_t i = 0; i < words.size(); ++i) words[i] = load_le32(&bytes[1 + 4 * i]);
  return bytes[0] & 1 ? given_holds(words) : stored_holds(words);
}

}  // namespace tidewell::fuzz
