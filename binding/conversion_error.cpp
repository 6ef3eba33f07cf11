/*
 * Builds the TypeError for an argument of the wrong type, and adds a note naming the parameter to
 * whatever exception is raised. note_parameter takes the exception out, calls its add_note method,
 * then raises it again.
 */
#include "binding/conversion_error.hpp"

#include "binding/raised_exception.hpp"

namespace tidewell::binding {

void raise_not_instance(PyObject* object, const char* expected) {
  if (object == Py_None) {
    PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
    return;
  }
  PyObject* type_name = PyType_GetQualName(Py_TYPE(object));
  if (type_name == nullptr) return;
  PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", type_name, expected);
  Py_DECREF(type_name);
}

void note_parameter(const char* parameter) {
  PyObject* exception = take_raised_exception();
  if (exception == nullptr) return;
  PyObject* note = PyUnicode_FromFormat("while processing '%s'", parameter);
  PyObject* result = note != nullptr ? PyObject_CallMethod(exception, "add_note", "O", note) : nullptr;
  // A failure to build or attach the note clears only that error, leaving the original to be
  // restored.
  if (result == nullptr) PyErr_Clear();
  Py_XDECREF(result);
  Py_XDECREF(note);
  restore_raised_exception(exception);
}

}  // namespace tidewell::binding
