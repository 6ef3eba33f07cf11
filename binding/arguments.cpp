/*
 * Binds a Python call's arguments into Signature-ordered slots with Python's own TypeError
 * wording, for both vectorcall and tuple-and-dict calls. Positionals are bound first, which also
 * clears every slot; keywords then fill the same slots, and a slot that is already set means a
 * duplicate; the required check runs last. Also builds the wrong-type TypeError and adds a
 * parameter note to the raised exception.
 */
#include "binding/arguments.hpp"

#include <string>

#include "binding/exceptions.hpp"

namespace tidewell::binding {
namespace {

bool refuse_extra_positionals(const Signature& signature, Py_ssize_t given) {
  // When all parameters are required the message states one count; otherwise it states a range.
  // For example, 1 of 2 required with 3 given reads "takes from 1 to 2 positional arguments but 3
  // were given".
  const char* verb = given == 1 ? "was" : "were";
  const size_t count = signature.parameters.size();
  if (signature.required == count) {
    PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zd %s given", signature.full_name, count,
                 given, verb);
  } else {
    PyErr_Format(PyExc_TypeError, "%s takes from %zu to %zu positional arguments but %zd %s given",
                 signature.full_name, signature.required, count, given, verb);
  }
  return false;
}

bool bind_positionals(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                      std::span<PyObject*> bound) {
  if (static_cast<size_t>(nargs) > signature.parameters.size()) return refuse_extra_positionals(signature, nargs);
  // Every slot is cleared here, before the keywords are read, so `bound` must hold at least one
  // slot per parameter.
  for (auto& slot : bound) slot = nullptr;
  for (Py_ssize_t i = 0; i < nargs; ++i) bound[i] = args[i];
  return true;
}

bool bind_keyword(const Signature& signature, PyObject* name, PyObject* value, std::span<PyObject*> bound) {
  for (size_t i = 0; i < signature.parameters.size(); ++i) {
    // A keyword name that is not a str matches nothing and is reported as unexpected.
    if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, signature.parameters[i]) == 0) {
      // A non-null slot was already filled by position or by an earlier keyword.
      if (bound[i] != nullptr) {
        PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", signature.full_name,
                     signature.parameters[i]);
        return false;
      }
      bound[i] = value;
      return true;
    }
  }
  PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", signature.full_name, name);
  return false;
}

// Missing names are listed as 'a', 'a' and 'b', or 'a', 'b' and 'c'.
bool check_required(const Signature& signature, std::span<PyObject*> bound) {
  std::string names;
  size_t missing = 0;
  // Missing names are counted first so that the last separator can be " and ". For example, a, b
  // and c with a and c absent gives "'a' and 'c'" and "arguments".
  for (size_t i = 0; i < signature.required; ++i) {
    if (bound[i] == nullptr) ++missing;
  }
  if (missing == 0) return true;
  size_t listed = 0;
  for (size_t i = 0; i < signature.required; ++i) {
    if (bound[i] != nullptr) continue;
    if (listed > 0) names += listed + 1 == missing ? " and " : ", ";
    names.append("'").append(signature.parameters[i]).append("'");
    ++listed;
  }
  PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s", signature.full_name, missing,
               missing == 1 ? "argument" : "arguments", names.c_str());
  return false;
}

}  // namespace

bool bind_vector_call(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                      std::span<PyObject*> bound) {
  if (!bind_positionals(signature, args, nargs, bound)) return false;
  // In a vectorcall the keyword values follow the positionals in `args`, and the kwnames tuple
  // names them in the same order.
  const Py_ssize_t keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    if (!bind_keyword(signature, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], bound)) return false;
  }
  return check_required(signature, bound);
}

bool bind_tuple_call(const Signature& signature, PyObject* args, PyObject* kwargs, std::span<PyObject*> bound) {
  // PySequence_Fast_ITEMS on the args tuple gives its item array, so both entry points share
  // bind_positionals.
  if (!bind_positionals(signature, PySequence_Fast_ITEMS(args), PyTuple_GET_SIZE(args), bound)) return false;
  if (kwargs != nullptr) {
    Py_ssize_t position = 0;
    PyObject* name = nullptr;
    PyObject* value = nullptr;
    // PyDict_Next yields borrowed references, which fits the borrowed slots.
    while (PyDict_Next(kwargs, &position, &name, &value)) {
      if (!bind_keyword(signature, name, value, bound)) return false;
    }
  }
  return check_required(signature, bound);
}

void raise_not_instance(PyObject* object, const char* expected) {
  if (object == Py_None) {
    PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
    return;
  }
  PyObject* type_name = PyType_GetQualName(Py_TYPE(object));
  // If the qualified name cannot be fetched, that error is left raised in place of the TypeError.
  if (type_name == nullptr) return;
  PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", type_name, expected);
  Py_DECREF(type_name);
}

void note_parameter(const char* parameter) {
  PyObject* exception = take_raised_exception();
  if (exception == nullptr) return;
  PyObject* note = PyUnicode_FromFormat("while processing '%s'", parameter);
  // If the note cannot be made or add_note fails, only that secondary error is cleared. The
  // original exception is raised again either way.
  PyObject* result = note != nullptr ? PyObject_CallMethod(exception, "add_note", "O", note) : nullptr;
  if (result == nullptr) PyErr_Clear();
  Py_XDECREF(result);
  Py_XDECREF(note);
  restore_raised_exception(exception);
}

}  // namespace tidewell::binding
