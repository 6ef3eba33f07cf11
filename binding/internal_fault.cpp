/*
 * Creates the exception class lazily, once per process, and raises it with the given description.
 * If creating the class fails, that failure's own Python error stays set instead, and nullptr is
 * still returned.
 */
#include "binding/internal_fault.hpp"

#include "binding/once.hpp"

namespace tidewell::binding {
namespace {

ProcessOnce<PyObject> fault_class;

PyObject* create_fault_class() {
  return PyErr_NewExceptionWithDoc("tidewell.InternalFault",
                                   "A broken internal invariant of the tidewell extension module.",
                                   PyExc_BaseException, nullptr);
}

}  // namespace

PyObject* raise_internal_fault(const char* description) {
  PyObject* type = fault_class.get(create_fault_class);
  if (type != nullptr) PyErr_SetString(type, description);
  return nullptr;
}

}  // namespace tidewell::binding
