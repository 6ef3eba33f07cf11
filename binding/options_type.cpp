#include "binding/options_type.hpp"

#include <new>

#include "binding/arg_binding.hpp"
#include "binding/internal_fault.hpp"
#include "binding/once.hpp"
#include "binding/options_arguments.hpp"

namespace tidewell::binding {
namespace {

struct OptionsObject {
  PyObject_HEAD
  CompressionOptions record;
};

constexpr Signature kConstructor{"CompressionOptions.__new__()", kOptionParameters, 0};

PyObject* options_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guard_boundary([&]() -> PyObject* {
    PyObject* arguments[std::size(kOptionParameters)];
    if (!bind_tuple_call(kConstructor, args, kwargs, arguments)) return nullptr;
    const std::optional<CompressionOptions> record = options_from_arguments(arguments);
    if (!record) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    new (&reinterpret_cast<OptionsObject*>(self)->record) CompressionOptions(*record);
    return self;
  });
}

// Instances hold no references, so they stay out of cyclic garbage collection; the heap type's
// reference taken by tp_alloc is returned here.
void options_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("CompressionOptions(method=\"cdf97\", scale=11, cutoff=\"low\", coder=None, "
                                  "quant_multiplier=None)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(options_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(options_dealloc)},
    {0, nullptr},
};

// Not a base type (no subclasses), no instance dictionary or weak references, immutable.
PyType_Spec kSpec{"builtins.CompressionOptions", sizeof(OptionsObject), 0,
                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

ProcessOnce<PyTypeObject> type_object;

}  // namespace

PyTypeObject* options_type() {
  return type_object.get([] { return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&kSpec)); });
}

CompressionOptions options_record(PyObject* instance) {
  return reinterpret_cast<OptionsObject*>(instance)->record;
}

}  // namespace tidewell::binding
