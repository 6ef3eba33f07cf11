// The few HDF5 types, constants and function signatures the filter plugin uses, declared here so
// that building it needs no HDF5 development package and it links no HDF5 library: a plugin is
// loaded into a process that already holds one (the command-line tools', or h5py's private copy),
// and must use that one.
//
// Why these are stable: a plugin built against HDF5 1.10 is loaded by 1.12, 1.14 and 2.0 alike,
// which is only possible because everything below is part of HDF5's plugin and C ABI contract and
// has kept its layout since 1.10: hid_t became 64 bits in 1.10 and has stayed so; H5Z_class2_t
// (version 1) and the plugin entry points are unchanged since they appeared in 1.8.11; the
// filter flags, H5T_FLOAT and H5T_ORDER_LE are values stored in files or long-fixed enum members;
// the functions looked up at run time keep their 1.8 signatures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tidewell::hdf5::abi {

using hid_t = int64_t;
using herr_t = int;
using htri_t = int;
using hsize_t = unsigned long long;
using H5Z_filter_t = int;

// H5PL_type_t: the plugin's kind.
inline constexpr int kPluginTypeFilter = 0;

// H5Z_class2_t and its version.
inline constexpr int kClassVersion = 1;
using can_apply_func = htri_t (*)(hid_t dcpl, hid_t type, hid_t space);
using set_local_func = herr_t (*)(hid_t dcpl, hid_t type, hid_t space);
using filter_func = size_t (*)(unsigned flags, size_t cd_nelmts, const unsigned cd_values[], size_t nbytes,
                               size_t* buf_size, void** buf);
struct FilterClass {
  int version;
  H5Z_filter_t id;
  unsigned encoder_present;
  unsigned decoder_present;
  const char* name;
  can_apply_func can_apply;
  set_local_func set_local;
  filter_func filter;
};

// Filter flags: the pipeline runs backwards (reading) when kFlagReverse is set.
inline constexpr unsigned kFlagReverse = 0x0100;
// The filter may be skipped for a chunk (h5py sets it): HDF5 then stores that chunk as it is.
inline constexpr unsigned kFlagOptional = 0x0001;

// H5T_class_t, H5T_order_t and H5T_sign_t members.
inline constexpr int kClassInteger = 0;
inline constexpr int kClassFloat = 1;
inline constexpr int kOrderLittleEndian = 0;
inline constexpr int kSignTwos = 1;

// H5D_fill_value_t and H5D_fill_time_t members: without a defined fill value, or when fill values
// are never written, HDF5 hands a filter zeros where the dataset has no samples.
inline constexpr int kFillValueUndefined = 0;
inline constexpr int kFillTimeNever = 1;

// H5E_DEFAULT: the current error stack.
inline constexpr hid_t kDefaultErrorStack = 0;

// The functions, by their HDF5 names.
using H5Tget_class_t = int (*)(hid_t type);
using H5Tget_size_t = size_t (*)(hid_t type);
using H5Tget_order_t = int (*)(hid_t type);
using H5Tget_sign_t = int (*)(hid_t type);
using H5Pget_chunk_t = int (*)(hid_t dcpl, int max_rank, hsize_t dims[]);
using H5Pget_filter_by_id2_t = herr_t (*)(hid_t dcpl, H5Z_filter_t id, unsigned* flags, size_t* cd_nelmts,
                                          unsigned cd_values[], size_t namelen, char name[], unsigned* config);
using H5Pget_nfilters_t = int (*)(hid_t dcpl);
using H5Pget_filter2_t = H5Z_filter_t (*)(hid_t dcpl, unsigned index, unsigned* flags, size_t* cd_nelmts,
                                          unsigned cd_values[], size_t namelen, char name[], unsigned* config);
using H5Pfill_value_defined_t = herr_t (*)(hid_t dcpl, int* status);
using H5Pget_fill_time_t = herr_t (*)(hid_t dcpl, int* fill_time);
using H5Pget_fill_value_t = herr_t (*)(hid_t dcpl, hid_t type, void* value);
using H5Pmodify_filter_t = herr_t (*)(hid_t dcpl, H5Z_filter_t id, unsigned flags, size_t cd_nelmts,
                                      const unsigned cd_values[]);
using H5Epush2_t = herr_t (*)(hid_t stack, const char* file, const char* func, unsigned line, hid_t cls, hid_t major,
                              hid_t minor, const char* format, ...);

}  // namespace tidewell::hdf5::abi
