// How a failed conversion of one argument is reported: the conversion's own exception, with a
// note naming the parameter.
#pragma once

#include <Python.h>

namespace tidewell::binding {

// Raises TypeError "'{}' object is not an instance of '{}'" (the qualified name of the object's
// type, then `expected`), or "'None' is not an instance of '{}'" when `object` is None.
void raise_not_instance(PyObject* object, const char* expected);

// Attaches the note "while processing '{parameter}'" to the raised exception. If the note cannot
// be attached, the exception is left raised without it.
void note_parameter(const char* parameter);

}  // namespace tidewell::binding
