/*
 * find_host fills a Host's pointers by symbol lookup, each time it is called, from the shared
 * object holding the caller's address or else from the program's global scope.
 * missing_for_set_local and report only read what it filled. missing_for_set_local lists which of
 * the twelve lookups set_local relies on came back null. report uses the four error-stack entries
 * only when all four were found.
 */
#include "hdf5/host.hpp"

#include <dlfcn.h>

#include <cstdio>

namespace tidewell::hdf5 {
namespace {

// F is deduced from the field's pointer type. A symbol dlsym cannot find yields null, so that
// field stays null.
template <class F>
void look_up(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(library, name));
}

}  // namespace

Host find_host(const void* caller) {
  Host host;
  void* library = nullptr;
  Dl_info info{};
  // dladdr returns 0 for an address in no loaded object. A missing or empty file name leaves
  // nothing to reopen, so both cases fall through to the global scope.
  if (dladdr(caller, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
    library = dlopen(info.dli_fname, RTLD_NOLOAD | RTLD_LAZY);  // already loaded: only a handle
    if (library != nullptr) host.library = info.dli_fname;
  }
  if (library == nullptr) {
    // A null path gives a handle to the program's global scope. Objects loaded with RTLD_LOCAL are
    // not searched through it.
    library = dlopen(nullptr, RTLD_LAZY);
    host.library = "the program's global scope";
    // Every pointer stays null here, so missing_for_set_local names all twelve functions and
    // report writes to standard error.
    if (library == nullptr) return host;
  }
  look_up(library, "H5Tget_class", host.get_class);
  look_up(library, "H5Tget_size", host.get_size);
  look_up(library, "H5Tget_order", host.get_order);
  look_up(library, "H5Tget_sign", host.get_sign);
  look_up(library, "H5Pget_chunk", host.get_chunk);
  look_up(library, "H5Pget_filter_by_id2", host.get_filter);
  look_up(library, "H5Pmodify_filter", host.modify_filter);
  look_up(library, "H5Pget_nfilters", host.filter_count);
  look_up(library, "H5Pget_filter2", host.filter_at);
  look_up(library, "H5Pfill_value_defined", host.fill_defined);
  look_up(library, "H5Pget_fill_time", host.fill_time);
  look_up(library, "H5Pget_fill_value", host.fill_value);
  look_up(library, "H5Epush2", host.push);
  // These three are data symbols. The address of each global is stored, and its hid_t value is
  // read only when report runs.
  look_up(library, "H5E_ERR_CLS_g", host.error_class);
  look_up(library, "H5E_PLINE_g", host.pipeline_error);
  look_up(library, "H5E_CANTFILTER_g", host.filter_error);
  // The library stays loaded while it calls us; the handle only counted a reference.
  dlclose(library);
  return host;
}

std::string Host::missing_for_set_local() const {
  std::string missing;
  // Names are joined with ", ". With get_class and get_chunk null, the result is "H5Tget_class,
  // H5Pget_chunk".
  const auto note = [&](const void* f, const char* name) {
    if (f == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(name);
  };
  note(reinterpret_cast<const void*>(get_class), "H5Tget_class");
  note(reinterpret_cast<const void*>(get_size), "H5Tget_size");
  note(reinterpret_cast<const void*>(get_order), "H5Tget_order");
  note(reinterpret_cast<const void*>(get_sign), "H5Tget_sign");
  note(reinterpret_cast<const void*>(get_chunk), "H5Pget_chunk");
  note(reinterpret_cast<const void*>(get_filter), "H5Pget_filter_by_id2");
  note(reinterpret_cast<const void*>(modify_filter), "H5Pmodify_filter");
  note(reinterpret_cast<const void*>(filter_count), "H5Pget_nfilters");
  note(reinterpret_cast<const void*>(filter_at), "H5Pget_filter2");
  note(reinterpret_cast<const void*>(fill_defined), "H5Pfill_value_defined");
  note(reinterpret_cast<const void*>(fill_time), "H5Pget_fill_time");
  note(reinterpret_cast<const void*>(fill_value), "H5Pget_fill_value");
  return missing;
}

void Host::report(const char* function, const std::string& message) const {
  if (push != nullptr && error_class != nullptr && pipeline_error != nullptr && filter_error != nullptr) {
    // The message goes through a "%s" format, so a '%' inside it is printed rather than taken as a
    // conversion.
    push(abi::kDefaultErrorStack, "tidewell HDF5 plugin", function, 0, *error_class, *pipeline_error, *filter_error, "%s",
         message.c_str());
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
}

}  // namespace tidewell::hdf5
