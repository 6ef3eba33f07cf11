/*
 * Raises codec messages as ValueError and broken invariants as InternalFault, a class created on
 * demand through ProcessOnce. It also moves the raised exception out of the interpreter's error
 * indicator and back in, with one path for Python 3.12 and later and one for earlier versions.
 */
#include "binding/exceptions.hpp"

#include "binding/once.hpp"

namespace tidewell::binding {
namespace {

ProcessOnce<PyObject> fault_class;

// The class derives from BaseException and has no extra attributes.
PyObject* create_fault_class() {
  return PyErr_NewExceptionWithDoc("tidewell.InternalFault",
                                   "A broken internal invariant of the tidewell extension module.",
                                   PyExc_BaseException, nullptr);
}

}  // namespace

void raise_value_error(std::string_view message) {
  // "replace" turns undecodable bytes into U+FFFD. If decoding still fails, the decoder's own
  // error stays raised.
  PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  if (text == nullptr) return;
  PyErr_SetObject(PyExc_ValueError, text);
  Py_DECREF(text);
}

PyObject* raise_internal_fault(const char* description) {
  PyObject* type = fault_class.get(create_fault_class);
  // When the class cannot be obtained, no fault is set here; whatever error its creation left is
  // what the caller sees.
  if (type != nullptr) PyErr_SetString(type, description);
  return nullptr;
}

PyObject* take_raised_exception() {
#if PY_VERSION_HEX >= 0x030C0000
  return PyErr_GetRaisedException();
#else
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return nullptr;
  // Normalising makes `value` an exception instance, and the traceback is stored on it so that
  // restore_raised_exception can recover it.
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr) PyException_SetTraceback(value, traceback);
  Py_DECREF(type);
  Py_XDECREF(traceback);
  return value;
#endif
}

void restore_raised_exception(PyObject* exception) {
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(exception);
#else
  if (exception == nullptr) return;
  // PyErr_Restore steals all three references, so the type gets a new one;
  // PyException_GetTraceback already returns a new reference.
  PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exception))), exception,
                PyException_GetTraceback(exception));
#endif
}

}  // namespace tidewell::binding
