#include "binding/holder.hpp"

#include <new>
#include <utility>

#include "binding/once.hpp"

namespace tidewell::binding {
namespace {

struct HolderObject {
  PyObject_HEAD
  std::vector<float> samples;
};

void holder_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<HolderObject*>(self)->samples.~vector();
  type->tp_free(self);
  Py_DECREF(type);
}

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("Owner of the samples behind an array returned by decompress_signal().")},
    {Py_tp_dealloc, reinterpret_cast<void*>(holder_dealloc)},
    {0, nullptr},
};

// Internal: never registered in the module, and not creatable from Python.
PyType_Spec kSpec{"tidewell.SampleBuffer", sizeof(HolderObject), 0,
                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION, kSlots};

ProcessOnce<PyTypeObject> holder_type;

}  // namespace

PyObject* hold_samples(std::vector<float>&& samples, float*& data) {
  PyTypeObject* type = holder_type.get([] { return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&kSpec)); });
  if (type == nullptr) return nullptr;
  // An empty vector may have no storage at all; the array still needs an address it does not own.
  if (samples.empty()) samples.reserve(1);
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  auto* holder = reinterpret_cast<HolderObject*>(self);
  new (&holder->samples) std::vector<float>(std::move(samples));
  data = holder->samples.data();
  return self;
}

}  // namespace tidewell::binding
