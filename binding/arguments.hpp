// Binding positional and keyword arguments onto a fixed parameter list, and reporting a failed
// conversion of one argument: the TypeError texts users see for every binding mistake.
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

// Raises TypeError "'{}' object is not an instance of '{}'" (the qualified name of the object's
// type, then `expected`), or "'None' is not an instance of '{}'" when `object` is None.
void raise_not_instance(PyObject* object, const char* expected);

// Attaches the note "while processing '{parameter}'" to the raised exception. If the note cannot
// be attached, the exception is left raised without it.
void note_parameter(const char* parameter);

}  // namespace tidewell::binding
