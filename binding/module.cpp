// Loader entry points and the exec step of the extension module `tidewell`.
#include <Python.h>

#include "binding/conversion_error.hpp"
#include "binding/functions.hpp"
#include "binding/options_type.hpp"

namespace tidewell::binding {
namespace {

// Appends `name` to __all__ (creating the list when the module has none), then sets the attribute.
// Takes over the reference to `value`.
bool add_public(PyObject* module, const char* name, PyObject* value) {
  // A null value means its producer already set a Python error, so there is no reference to
  // release and the exec step fails.
  if (value == nullptr) return false;
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (all == nullptr) {
    // Only a missing attribute means the module has no __all__ yet; any other lookup error is
    // passed on.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
      Py_DECREF(value);
      return false;
    }
    PyErr_Clear();
    all = PyList_New(0);
    // Py_XDECREF covers both cases: the list was never created, or it was created but could not be
    // attached.
    if (all == nullptr || PyObject_SetAttrString(module, "__all__", all) < 0) {
      Py_XDECREF(all);
      Py_DECREF(value);
      return false;
    }
  }
  PyObject* text = PyUnicode_FromString(name);
  // If the str could not be made, no append is tried and the creation error stays set.
  const bool listed = text != nullptr && PyList_Append(all, text) == 0;
  Py_XDECREF(text);
  Py_DECREF(all);
  // The attribute is set only after the name has been listed.
  const bool added = listed && PyObject_SetAttrString(module, name, value) == 0;
  // Released on every path, because setting the attribute takes its own reference.
  Py_DECREF(value);
  return added;
}

// The module becomes the function's self, so each C function receives it as its first argument.
// The module's name becomes the function's __module__.
PyObject* new_function(PyMethodDef* def, PyObject* module) {
  PyObject* module_name = PyModule_GetNameObject(module);
  if (module_name == nullptr) return nullptr;
  PyObject* function = PyCFunction_NewEx(def, module, module_name);
  Py_DECREF(module_name);
  return function;
}

int exec_module(PyObject* module) {
  // Reports the object as not being a module, and the exec step fails with that error set.
  if (!PyModule_Check(module)) {
    raise_not_instance(module, "module");
    return -1;
  }
  // The class is shared by the whole process; Py_XNewRef gives the module its own reference, and a
  // null from a failed creation passes straight through so that add_public fails.
  PyObject* type = reinterpret_cast<PyObject*>(options_type());
  if (!add_public(module, "CompressionOptions", Py_XNewRef(type))) return -1;
  if (!add_public(module, "compress_signal", new_function(&compress_signal_def, module))) return -1;
  if (!add_public(module, "decompress_signal", new_function(&decompress_signal_def, module))) return -1;
  return 0;
}

#ifdef PyABIInfo_VAR
PyABIInfo_VAR(abi_info);
#endif

// Multi-phase initialisation: the interpreter creates the module itself, then runs exec_module.
// Free-threaded builds from 3.13 on are told the module does not need the GIL.
PyModuleDef_Slot definition_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#ifdef PyABIInfo_VAR
    {Py_mod_abi, &abi_info},
#endif
#if PY_VERSION_HEX >= 0x030D0000
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef definition{
    PyModuleDef_HEAD_INIT, "tidewell", "", 0, nullptr, definition_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace tidewell::binding

// PyModuleDef_Init only returns the definition; the work happens later in the exec slot.
PyMODINIT_FUNC PyInit_tidewell() { return PyModuleDef_Init(&tidewell::binding::definition); }

// Interpreters with the module-export hook (3.15 on) take the slot list directly.
#if PY_VERSION_HEX >= 0x030F0000 && defined(PyMODEXPORT_FUNC) && defined(PyABIInfo_VAR) && defined(Py_mod_name)
namespace tidewell::binding {
namespace {

#ifdef PySlot_END
// With no PyModuleDef behind this list, the name and docstring are given here as slots of their
// own.
PySlot export_slots[] = {
    PySlot_PTR_STATIC(Py_mod_exec, exec_module),
    PySlot_PTR_STATIC(Py_mod_abi, &abi_info),
    PySlot_PTR(Py_mod_gil, Py_MOD_GIL_NOT_USED),
    PySlot_PTR_STATIC(Py_mod_name, "tidewell"),
    PySlot_PTR_STATIC(Py_mod_doc, ""),
    {},  // end of the list
};
#else
PyModuleDef_Slot export_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {Py_mod_abi, &abi_info},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {Py_mod_name, const_cast<char*>("tidewell")},
    {Py_mod_doc, const_cast<char*>("")},
    {0, nullptr},
};
#endif

}  // namespace
}  // namespace tidewell::binding

PyMODEXPORT_FUNC PyModExport_tidewell() { return tidewell::binding::export_slots; }
#endif
