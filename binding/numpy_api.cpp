#define TIDEWELL_BINDS_NUMPY_API
#include "binding/numpy_api.hpp"

#include <string>

#include "binding/internal_fault.hpp"
#include "binding/once.hpp"
#include "binding/raised_exception.hpp"

namespace tidewell::binding {
namespace {

ProcessOnce<void*> api_table;

// The fault names the capsule failure first and keeps NumPy's own error as its cause.
void raise_capsule_fault() {
  PyObject* cause = take_raised_exception();
  std::string description = "Failed to access NumPy array API capsule";
  if (PyObject* text = cause != nullptr ? PyObject_Str(cause) : nullptr) {
    if (const char* utf8 = PyUnicode_AsUTF8(text)) description.append(": ").append(utf8);
    Py_DECREF(text);
  }
  PyErr_Clear();
  raise_internal_fault(description.c_str());
  PyObject* fault = take_raised_exception();
  if (fault != nullptr && cause != nullptr) {
    PyException_SetCause(fault, cause);
  } else {
    Py_XDECREF(cause);
  }
  restore_raised_exception(fault);
}

// NumPy's loader finds the table in the core module of whichever major version is installed and
// checks that the running NumPy offers the API this module was built against.
void** load_api_table() {
  if (_import_array() == 0) return tidewell_numpy_api;
  raise_capsule_fault();
  return nullptr;
}

}  // namespace

bool bind_numpy_api() { return api_table.get(load_api_table) != nullptr; }

}  // namespace tidewell::binding
