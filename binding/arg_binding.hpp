// Binding of positional and keyword arguments onto a fixed parameter list, with the TypeError
// texts users see for every binding mistake.
#pragma once

#include <Python.h>

#include <cstddef>
#include <span>

namespace tidewell::binding {

struct Signature {
  const char* full_name;  // "compress_signal()", "CompressionOptions.__new__()"
  std::span<const char* const> parameters;
  size_t required;  // the first `required` parameters must be given
};

// Each parameter may come by position or by keyword. On success every slot of `bound` holds a
// borrowed reference or nullptr for an absent argument; on failure a TypeError is raised and false
// returned.
bool bind_vector_call(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                      std::span<PyObject*> bound);
bool bind_tuple_call(const Signature& signature, PyObject* args, PyObject* kwargs, std::span<PyObject*> bound);

}  // namespace tidewell::binding
