// The Python class `CompressionOptions`: an immutable holder of one validated codec options record.
#pragma once

#include <Python.h>

#include "src/buffer/write/options.hpp"

namespace tidewell::binding {

// The class object, created once per process on first use and shared by every module instance.
// Returns a borrowed reference, or nullptr with a Python error set.
PyTypeObject* options_type();

// An instance of options_type(): the record right after the object header. The package's private
// module reads instances through this same definition, so the two modules cannot disagree on it.
struct OptionsObject {
  PyObject_HEAD
  CompressionOptions record;
};

// The record held by an instance of options_type(). Reading needs no lock: it never changes.
inline CompressionOptions options_record(PyObject* instance) {
  return reinterpret_cast<OptionsObject*>(instance)->record;
}

}  // namespace tidewell::binding
