// The HDF5 library that called the plugin, and the few of its functions the plugin uses.
//
// The plugin links no HDF5: h5py loads its own private copy (RTLD_LOCAL), where a plugin's
// unresolved HDF5 symbols would not bind, and a second HDF5 linked in would not know the caller's
// identifiers. So each entry point looks for the functions in the shared object that holds its
// return address (the library calling it), or, when that is the program itself (HDF5 linked
// statically), in the program's global scope. A function that cannot be found is null, and the
// entry point that needs it fails with a message naming it.
#pragma once

#include <string>

#include "hdf5/hdf5_abi.hpp"

namespace tidewell::hdf5 {

struct Host {
  abi::H5Tget_class_t get_class = nullptr;
  abi::H5Tget_size_t get_size = nullptr;
  abi::H5Tget_order_t get_order = nullptr;
  abi::H5Tget_sign_t get_sign = nullptr;
  abi::H5Pget_chunk_t get_chunk = nullptr;
  abi::H5Pget_filter_by_id2_t get_filter = nullptr;
  abi::H5Pmodify_filter_t modify_filter = nullptr;
  abi::H5Pget_nfilters_t filter_count = nullptr;
  abi::H5Pget_filter2_t filter_at = nullptr;
  abi::H5Pfill_value_defined_t fill_defined = nullptr;
  abi::H5Pget_fill_time_t fill_time = nullptr;
  abi::H5Pget_fill_value_t fill_value = nullptr;
  // For messages on HDF5's error stack: the function and the error class and codes it takes.
  abi::H5Epush2_t push = nullptr;
  const abi::hid_t* error_class = nullptr;
  const abi::hid_t* pipeline_error = nullptr;
  const abi::hid_t* filter_error = nullptr;
  std::string library;  // where they were looked for

  // Names of the functions set_local needs that are missing, or empty.
  std::string missing_for_set_local() const;

  // Puts `message` on HDF5's error stack, where the caller's HDF5 reports it with its own error;
  // on standard error when the stack cannot be reached.
  void report(const char* function, const std::string& message) const;
};

// `caller` is a return address inside the calling library.
Host find_host(const void* caller);

}  // namespace tidewell::hdf5
