// The extension module `tidewell`: its loader entry points, its exec step and its two functions.
#include <Python.h>

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "binding/arguments.hpp"
#include "binding/exceptions.hpp"
#include "binding/numpy.hpp"
#include "binding/options_type.hpp"
#include "src/engines/wavelet/buffer/write/compressor.hpp"
#include "src/engines/wavelet/buffer/read/decompressor.hpp"

namespace tidewell::binding {
namespace {

// ---- The two functions ---------------------------------------------------------------------

constexpr const char* kCompressParameters[] = {"data", "options"};
constexpr Signature kCompressSignature{"compress_signal()", kCompressParameters, 1};
// bind_vector_call fills its output slots in the order of these names, so bound[0] is data and
// bound[1] is options in compress_signal.
constexpr const char* kDecompressParameters[] = {"data"};
constexpr Signature kDecompressSignature{"decompress_signal()", kDecompressParameters, 1};

// Absent or None gives the default record; anything but a CompressionOptions is refused.
std::optional<CompressionOptions> resolve_options(PyObject* options) {
  if (options == nullptr || options == Py_None) return CompressionOptions{};
  PyTypeObject* type = options_type();
  // A failure to create the class leaves nullptr with a Python error already set, which is passed
  // on unchanged.
  if (type == nullptr) return std::nullopt;
  if (!PyObject_TypeCheck(options, type)) {
    raise_not_instance(options, "CompressionOptions");
    note_parameter("options");
    return std::nullopt;
  }
  // The record is copied out of the instance, so what compress reads does not depend on the
  // instance afterwards.
  return options_record(options);
}

PyObject* compress_signal(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_boundary([&]() -> PyObject* {
    PyObject* bound[2];
    if (!bind_vector_call(kCompressSignature, args, nargs, kwnames, bound)) return nullptr;
    const std::optional<CompressionOptions> options = resolve_options(bound[1]);
    // read_signal needs NumPy's API already bound, so bind_numpy_api must succeed first; a bad
    // options argument is refused before NumPy is touched.
    if (!options || !bind_numpy_api()) return nullptr;
    const std::optional<SignalInput> input = read_signal(bound[0]);
    if (!input) return nullptr;
    // input->samples points either into the array or into input->narrowed, and input lives until
    // the lambda returns, so the pointer stays valid through compress; an empty array passes a
    // null pointer with count 0.
    const auto compressed = compress(input->samples, input->count, *options);
    if (!compressed) {
      raise_value_error(compressed.error().message());
      return nullptr;
    }
    // The compressed bytes are copied into a new bytes object, and the C++ buffer is released when
    // the lambda returns.
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(compressed->data()),
                                     static_cast<Py_ssize_t>(compressed->size()));
  });
}

PyObject* decompress_signal(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_boundary([&]() -> PyObject* {
    PyObject* data = nullptr;
    if (!bind_vector_call(kDecompressSignature, args, nargs, kwnames, std::span(&data, 1))) return nullptr;
    // PyBytes_Check also accepts subclasses of bytes, while bytearray and memoryview are refused
    // here.
    if (!PyBytes_Check(data)) {
      raise_not_instance(data, "bytes");
      note_parameter("data");
      return nullptr;
    }
    // The binding comes after the type check, so a non-bytes argument is refused even when NumPy
    // cannot be bound.
    if (!bind_numpy_api()) return nullptr;
    const auto* bytes = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(data));
    // The span views the bytes object's own buffer without copying it; the argument stays
    // referenced by the caller for the whole call.
    auto decoded = decompress(std::span(bytes, static_cast<size_t>(PyBytes_GET_SIZE(data))));
    if (!decoded) {
      raise_value_error(decoded.error().message());
      return nullptr;
    }
    return wrap_samples(std::move(*decoded));
  });
}

// The cast goes through void (*)() because the fastcall signature does not match PyCFunction, and
// METH_FASTCALL | METH_KEYWORDS tells the interpreter the real one. The "name(...)\n--\n\n" head
// of the docstring becomes the function's __text_signature__.
PyMethodDef compress_signal_def{
    "compress_signal", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(compress_signal)),
    METH_FASTCALL | METH_KEYWORDS,
    "compress_signal(data, options=None)\n"
    "--\n"
    "\n"
    "Compress a 1-D float32 **or** float64 NumPy array into Tidewell `bytes`.\n"
    "\n"
    "float64 input is downcast to float32 before compression (the codec works in\n"
    "f32 internally and always reconstructs f32 on decompress)."};

PyMethodDef decompress_signal_def{
    "decompress_signal", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(decompress_signal)),
    METH_FASTCALL | METH_KEYWORDS,
    "decompress_signal(data)\n"
    "--\n"
    "\n"
    "Decompress a Tidewell bytes object into a 1-D float32 NumPy array."};

// ---- The module ---------------------------------------------------------------------------

// Appends `name` to __all__ (creating the list when the module has none), then sets the attribute.
// Takes over the reference to `value`.
bool add_public(PyObject* module, const char* name, PyObject* value) {
  // A null value means building it failed with an error already set, so __all__ is left untouched.
  if (value == nullptr) return false;
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (all == nullptr) {
    // Only a missing attribute means there is no __all__ yet; any other error is passed on.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
      Py_DECREF(value);
      return false;
    }
    PyErr_Clear();
    all = PyList_New(0);
    if (all == nullptr || PyObject_SetAttrString(module, "__all__", all) < 0) {
      Py_XDECREF(all);
      Py_DECREF(value);
      return false;
    }
  }
  PyObject* text = PyUnicode_FromString(name);
  const bool listed = text != nullptr && PyList_Append(all, text) == 0;
  Py_XDECREF(text);
  Py_DECREF(all);
  // The name is appended before the attribute is set. After the three calls in exec_module,
  // __all__ is ["CompressionOptions", "compress_signal", "decompress_signal"].
  const bool added = listed && PyObject_SetAttrString(module, name, value) == 0;
  Py_DECREF(value);
  return added;
}

PyObject* new_function(PyMethodDef* def, PyObject* module) {
  PyObject* module_name = PyModule_GetNameObject(module);
  if (module_name == nullptr) return nullptr;
  // The module's name becomes the function's __module__, and PyCFunction_NewEx keeps its own
  // reference, so ours is dropped right after.
  PyObject* function = PyCFunction_NewEx(def, module, module_name);
  Py_DECREF(module_name);
  return function;
}

int exec_module(PyObject* module) {
  if (!PyModule_Check(module)) {
    raise_not_instance(module, "module");
    return -1;
  }
  PyObject* type = reinterpret_cast<PyObject*>(options_type());
  // If options_type() failed, Py_XNewRef passes nullptr and add_public returns false with that
  // error still set.
  if (!add_public(module, "CompressionOptions", Py_XNewRef(type))) return -1;
  if (!add_public(module, "compress_signal", new_function(&compress_signal_def, module))) return -1;
  if (!add_public(module, "decompress_signal", new_function(&decompress_signal_def, module))) return -1;
  return 0;
}

#ifdef PyABIInfo_VAR
PyABIInfo_VAR(abi_info);
#endif

// Py_mod_gil is declared only where the slot exists; there it lets free-threaded builds import the
// module without turning the GIL back on.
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

// m_size 0 means no per-module state. Because slots are given, initialisation is multi-phase: the
// interpreter creates the module and then runs exec_module on it.
PyModuleDef definition{
    PyModuleDef_HEAD_INIT, "tidewell", "", 0, nullptr, definition_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace tidewell::binding

// Returns the definition itself, not a module, which is how multi-phase initialisation begins.
PyMODINIT_FUNC PyInit_tidewell() { return PyModuleDef_Init(&tidewell::binding::definition); }

// Interpreters with the module-export hook (3.15 on) take the slot list directly.
#if PY_VERSION_HEX >= 0x030F0000 && defined(PyMODEXPORT_FUNC) && defined(PyABIInfo_VAR) && defined(Py_mod_name)
namespace tidewell::binding {
namespace {

#ifdef PySlot_END
// The name and doc travel as slots here, since no PyModuleDef is involved on this path.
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
