// The exception for broken internal invariants, and the boundary that keeps C++ exceptions out of
// the interpreter.
#pragma once

#include <Python.h>

#include <exception>
#include <new>

namespace tidewell::binding {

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

}  // namespace tidewell::binding
