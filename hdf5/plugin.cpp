// The HDF5 filter plugin's C entry points. HDF5 finds the plugin through HDF5_PLUGIN_PATH, calls
// H5PLget_plugin_info for the filter class, set_local once per dataset created, and the filter
// once per chunk written or read. Nothing may throw across this boundary: every entry point
// turns any exception into HDF5's failure value.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <span>
#include <string>

#include "hdf5/chunk.hpp"
#include "hdf5/hdf5_abi.hpp"
#include "hdf5/host.hpp"
#include "hdf5/parameters.hpp"

namespace tidewell::hdf5 {
namespace {

// The most cd_values a dataset set up by this filter holds: the caller's words, element type, fill
// value, rank and a chunk shape of the highest rank.
constexpr size_t kMaxWords = word::kDims + container::kMaxRank;

Outcome<DType> dtype_of(const Host& host, abi::hid_t type) {
  const int cls = host.get_class(type), order = host.get_order(type);
  const size_t size = host.get_size(type);
  // A byte has no order to speak of.
  const bool little = order == abi::kOrderLittleEndian || size == 1;
  const bool integer = cls == abi::kClassInteger, is_signed = integer && host.get_sign(type) == abi::kSignTwos;
  std::string names;
  for (const DTypeRow& row : kDTypes) {
    if (little && (integer || cls == abi::kClassFloat) && row.integer == integer && row.size == size &&
        (!integer || row.is_signed == is_signed)) {
      return row.code;
    }
    names += (names.empty() ? "" : &row == &kDTypes.back() ? " or " : ", ") + std::string(row.name);
  }
  return failure(Fault::InvalidSetting, "tidewell filter: the dataset's elements must be little-endian " + names);
}

// Filters run in pipeline order when writing. One ahead of tidewell (shuffle, nbit, scaleoffset,
// a compressor, fletcher32) would hand it bytes that are no longer the samples, which it would
// code as samples; what follows it works on its output and may be anything.
Outcome<void> check_pipeline(const Host& host, abi::hid_t dcpl) {
  const int count = host.filter_count(dcpl);
  for (int i = 0; i < count; ++i) {
    unsigned flags = 0, config = 0;
    size_t words = 0;
    char name[64] = {};
    const abi::H5Z_filter_t id =
        host.filter_at(dcpl, static_cast<unsigned>(i), &flags, &words, nullptr, sizeof name, name, &config);
    if (id == kFilterId) return {};
    if (id < 0) break;
    name[sizeof name - 1] = '\0';
    const std::string shown = name[0] != '\0' ? std::string(name) + " (filter " + std::to_string(id) + ")"
                                               : "filter " + std::to_string(id);
    return failure(Fault::InvalidSetting, "tidewell filter: " + shown +
                                              " comes before tidewell in the dataset's pipeline; it would hand "
                                              "tidewell bytes that are not the samples. Put tidewell first (filters "
                                              "such as fletcher32 or a compressor may follow it)");
  }
  return failure(Fault::Internal, "tidewell filter: not in the dataset's pipeline");
}

// What HDF5 pads a chunk with where the dataset has no samples: its fill value, or zeros when
// it has none or never writes it.
Outcome<uint64_t> padding_of(const Host& host, abi::hid_t dcpl, abi::hid_t type, size_t size) {
  int status = 0, time = 0;
  if (host.fill_defined(dcpl, &status) < 0 || host.fill_time(dcpl, &time) < 0) {
    return failure(Fault::Internal, "tidewell filter: cannot read the dataset's fill value");
  }
  if (status == abi::kFillValueUndefined || time == abi::kFillTimeNever) return uint64_t{0};
  uint8_t bytes[8] = {};
  if (host.fill_value(dcpl, type, bytes) < 0) {
    return failure(Fault::Internal, "tidewell filter: cannot read the dataset's fill value");
  }
  uint64_t bits = 0;
  for (size_t i = 0; i < size; ++i) bits |= uint64_t{bytes[i]} << (8 * i);
  return bits;
}

Outcome<void> set_local_with(const Host& host, abi::hid_t dcpl, abi::hid_t type) {
  if (const std::string missing = host.missing_for_set_local(); !missing.empty()) {
    return failure(Fault::Internal, "tidewell filter: cannot find " + missing + " in " + host.library +
                                        ", the HDF5 library that loaded the plugin");
  }
  auto dtype = dtype_of(host, type);
  if (!dtype) return std::unexpected(dtype.error());
  abi::hsize_t dims[container::kMaxRank];
  const int rank = host.get_chunk(dcpl, static_cast<int>(container::kMaxRank), dims);
  if (rank <= 0) return failure(Fault::InvalidSetting, "tidewell filter: the dataset must be chunked");
  if (auto pipeline = check_pipeline(host, dcpl); !pipeline) return pipeline;
  auto padding = padding_of(host, dcpl, type, row_of(kDTypes, *dtype)->size);
  if (!padding) return std::unexpected(padding.error());
  unsigned flags = 0, config = 0, given[kMaxWords];
  size_t count = kMaxWords;
  if (host.get_filter(dcpl, kFilterId, &flags, &count, given, 0, nullptr, &config) < 0) {
    return failure(Fault::Internal, "tidewell filter: cannot read the filter's parameters");
  }
  if (count > kMaxWords) return failure(Fault::InvalidSetting, "tidewell filter parameters: too many words");
  const std::vector<uint64_t> chunk(dims, dims + rank);
  auto words = local_words(std::span<const uint32_t>(given, count), *dtype, *padding, chunk);
  if (!words) return std::unexpected(words.error());
  if (host.modify_filter(dcpl, kFilterId, flags, words->size(), words->data()) < 0) {
    return failure(Fault::Internal, "tidewell filter: cannot store the filter's parameters");
  }
  return {};
}

// The filter's output in a buffer HDF5 takes over and frees (the C allocator, as its own filters
// use).
struct Output {
  void* data;
  size_t size;
};

Outcome<Output> run(bool reverse, std::span<const uint32_t> words, std::span<const uint8_t> input) {
  auto p = parse(words);
  if (!p) return std::unexpected(p.error());
  if (reverse) {
    auto checked = check_chunk(*p, input);
    if (!checked) return std::unexpected(checked.error());
    const uint64_t size = chunk_bytes(*p);
    void* out = std::malloc(size);
    if (out == nullptr) return failure(Fault::OutOfMemory, "tidewell filter: out of memory");
    if (auto decoded = decode_chunk(*checked, out); !decoded) {
      std::free(out);
      return std::unexpected(decoded.error());
    }
    return Output{out, size};
  }
  auto encoded = encode_chunk(*p, input);
  if (!encoded) return std::unexpected(encoded.error());
  void* out = std::malloc(encoded->size());
  if (out == nullptr) return failure(Fault::OutOfMemory, "tidewell filter: out of memory");
  std::memcpy(out, encoded->data(), encoded->size());
  return Output{out, encoded->size()};
}

// HDF5 shows only text: the kind goes at the end of the message, for a reader of its error stack.
std::string shown(const Error& error) { return error.message + " [" + std::string(fault_name(error.fault)) + "]"; }

// HDF5 calls these two through the class; their return address lies in the calling library.
abi::herr_t set_local(abi::hid_t dcpl, abi::hid_t type, abi::hid_t) noexcept {
  const void* caller = __builtin_extract_return_addr(__builtin_return_address(0));
  try {
    const Host host = find_host(caller);
    auto done = set_local_with(host, dcpl, type);
    if (done) return 0;
    host.report("set_local", shown(done.error()));
  } catch (...) {
  }
  return -1;
}

size_t filter(unsigned flags, size_t count, const unsigned cd_values[], size_t nbytes, size_t* buf_size,
              void** buf) noexcept {
  const void* caller = __builtin_extract_return_addr(__builtin_return_address(0));
  try {
    const bool reverse = (flags & abi::kFlagReverse) != 0;
    auto out = run(reverse, std::span<const uint32_t>(cd_values, count),
                   std::span<const uint8_t>(static_cast<const uint8_t*>(*buf), nbytes));
    if (out && !reverse && (flags & abi::kFlagOptional) != 0 && out->size > nbytes) {
      // Coding does not pay (a few samples a row, or noise at a tight bound): the chunk is
      // declined, quietly, and HDF5 stores it as it is, exact, its filter mask saying so.
      std::free(out->data);
      return 0;
    }
    if (out) {
      std::free(*buf);
      *buf = out->data;
      *buf_size = out->size;
      return out->size;
    }
    find_host(caller).report("filter", shown(out.error()));
  } catch (...) {
  }
  return 0;
}

const abi::FilterClass kClass{abi::kClassVersion, kFilterId, 1, 1, kFilterName, nullptr, set_local, filter};

}  // namespace
}  // namespace tidewell::hdf5

extern "C" {
__attribute__((visibility("default"))) int H5PLget_plugin_type() { return tidewell::hdf5::abi::kPluginTypeFilter; }
__attribute__((visibility("default"))) const void* H5PLget_plugin_info() { return &tidewell::hdf5::kClass; }
}
