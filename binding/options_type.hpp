// The Python class `CompressionOptions`: an immutable holder of one validated codec options record.
#pragma once

#include <Python.h>

#include "src/engines/wavelet/buffer/write/options.hpp"

namespace tidewell::binding {

// The class object, created once per process on first use and shared by every module instance.
// Returns a borrowed reference, or nullptr with a Python error set.
PyTypeObject* options_type();

// An instance of options_type(): the record right after the object header.
struct OptionsObject {
  PyObject_HEAD
  CompressionOptions record;
};

// The record held by an instance of options_type(). Reading needs no lock: it never changes.
inline CompressionOptions options_record(PyObject* instance) {
  return reinterpret_cast<OptionsObject*>(instance)->record;
}

}  // namespace tidewell::binding

// The one function this module offers to other native code, so that the package's private
// extension reads the options a caller made without knowing how instances are laid out: it copies
// the record of a CompressionOptions into `record` and returns 0, or returns -1 for any other
// object (no Python error is set). The extension finds it with dlsym in the loaded module.
extern "C" __attribute__((visibility("default"))) int tidewell_options_record(PyObject* object,
                                                                               tidewell::CompressionOptions* record);
