/*
 * Looks up, in the tidewell extension module the interpreter already loaded, an exported C
 * function that fills a CompressionOptions record from a Python object, and keeps its address in a
 * file-level pointer. options_record calls through that pointer without a check, so
 * find_options_record must have succeeded first.
 */
#include "python/core/options_record.hpp"

#include <dlfcn.h>
#include <nanobind/stl/string.h>

#include <string>


namespace nb = nanobind;

namespace tidewell::core {
namespace {

using RecordFunction = int (*)(PyObject*, CompressionOptions*);

RecordFunction record_function = nullptr;

}  // namespace

void find_options_record() {
  // The path comes from the module's own __file__, so dlopen names exactly the file the
  // interpreter loaded.
  const std::string file = nb::cast<std::string>(nb::module_::import_("tidewell").attr("__file__"));
  // RTLD_NOLOAD: the module the interpreter loaded, never a second copy.
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) throw nb::import_error(("cannot find the loaded tidewell module " + file).c_str());
  record_function = reinterpret_cast<RecordFunction>(dlsym(module, "tidewell_options_record"));
  dlclose(module);  // the interpreter keeps it loaded
  if (record_function == nullptr) throw nb::import_error("the tidewell module does not offer its options record");
}

CompressionOptions options_record(nb::handle options) {
  CompressionOptions record;
  // A non-zero return means the object was not a CompressionOptions; the partly filled record is
  // then dropped.
  if (record_function(options.ptr(), &record) != 0) {
    throw nb::type_error((std::string("options must be a tidewell.CompressionOptions, not ") +
                          nb::type_name(options.type()).c_str())
                             .c_str());
  }
  return record;
}

}  // namespace tidewell::core
