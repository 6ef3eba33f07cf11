// Raising Python exceptions from C++: codec messages as ValueError, broken invariants as the
// internal-fault exception, and the boundary that keeps C++ exceptions out of the interpreter.
#pragma once

#include <Python.h>

#include <exception>
#include <new>
#include <string_view>

namespace tidewell::binding {

// The message is taken whole, embedded NUL characters included (a codec message may show bytes
// found in a buffer); bytes that are not UTF-8 are replaced rather than refused.
void raise_value_error(std::string_view message);

// Raises the internal-fault exception, a class derived directly from BaseException so that
// `except Exception` handlers do not swallow it. Returns nullptr for use in return statements.
PyObject* raise_internal_fault(const char* description);

// Runs a function that returns a new reference (or nullptr with a Python error set), turning any
// C++ exception it lets out into a Python exception.
template <class Call>
PyObject* guard_boundary(Call call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& fault) {
    return raise_internal_fault(fault.what());
  } catch (...) {
    return raise_internal_fault("unknown C++ exception");
  }
}

// Returns the raised exception (a new reference, normalised, traceback attached) and clears it;
// nullptr when none is raised.
PyObject* take_raised_exception();

// Raises `exception` again, taking over the reference.
void restore_raised_exception(PyObject* exception);

}  // namespace tidewell::binding
