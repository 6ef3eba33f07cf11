// Raising ValueError with a message built in C++.
#pragma once

#include <Python.h>

#include <string_view>

namespace tidewell::binding {

// The message is taken whole, embedded NUL characters included (a codec message may show bytes
// found in a buffer); bytes that are not UTF-8 are replaced rather than refused.
inline void raise_value_error(std::string_view message) {
  PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  if (text == nullptr) return;
  PyErr_SetObject(PyExc_ValueError, text);
  Py_DECREF(text);
}

}  // namespace tidewell::binding
