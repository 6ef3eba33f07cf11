// The Python class `CompressionOptions`: an immutable holder of one validated codec options record.
#pragma once

#include <Python.h>

#include "src/options.hpp"

namespace tidewell::binding {

// The class object, created once per process on first use and shared by every module instance.
// Returns a borrowed reference, or nullptr with a Python error set.
PyTypeObject* options_type();

// The record held by an instance of options_type(). Reading needs no lock: it never changes.
CompressionOptions options_record(PyObject* instance);

}  // namespace tidewell::binding
