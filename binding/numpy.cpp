// The one unit that includes NumPy's headers, so its API table is this unit's alone.
#define PY_ARRAY_UNIQUE_SYMBOL tidewell_numpy_api
#include "binding/numpy.hpp"

#include <numpy/arrayobject.h>

#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "binding/exceptions.hpp"
#include "binding/once.hpp"

namespace tidewell::binding {
namespace {

ProcessOnce<void*> api_table;

// The fault names the capsule failure first and keeps NumPy's own error as its cause.
void raise_capsule_fault() {
  PyObject* cause = take_raised_exception();
  std::string description = "Failed to access NumPy array API capsule";
  if (PyObject* text = cause != nullptr ? PyObject_Str(cause) : nullptr) {
    if (const char* utf8 = PyUnicode_AsUTF8(text)) description.append(": ").append(utf8);
    Py_DECREF(text);
  }
  PyErr_Clear();
  raise_internal_fault(description.c_str());
  PyObject* fault = take_raised_exception();
  if (fault != nullptr && cause != nullptr) {
    PyException_SetCause(fault, cause);
  } else {
    Py_XDECREF(cause);
  }
  restore_raised_exception(fault);
}

// NumPy's loader finds the table in the core module of whichever major version is installed and
// checks that the running NumPy offers the API this module was built against.
void** load_api_table() {
  if (_import_array() == 0) return tidewell_numpy_api;
  raise_capsule_fault();
  return nullptr;
}

// A 1-D array whose descriptor NumPy considers equivalent to the native one of `type_number`
// (a byte-swapped array is not).
bool is_vector_of(PyObject* data, int type_number) {
  if (!PyArray_Check(data)) return false;
  auto* array = reinterpret_cast<PyArrayObject*>(data);
  if (PyArray_NDIM(array) != 1) return false;
  PyArray_Descr* wanted = PyArray_DescrFromType(type_number);
  const bool equivalent = PyArray_EquivTypes(PyArray_DESCR(array), wanted);
  Py_DECREF(wanted);
  return equivalent;
}

bool is_readable_in_place(PyArrayObject* array) {
  const int flags = PyArray_FLAGS(array);
  const bool contiguous = (flags & (NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_F_CONTIGUOUS)) != 0;
  if (contiguous && (flags & NPY_ARRAY_ALIGNED) != 0 && PyArray_DATA(array) != nullptr) return true;
  PyErr_SetString(PyExc_TypeError, "The given array is not contiguous or is misaligned.");
  return false;
}

struct HolderObject {
  PyObject_HEAD
  wavelet::FloatBuffer samples;
};

void holder_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  std::destroy_at(&reinterpret_cast<HolderObject*>(self)->samples);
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

// Moves `samples` into a new holder object and returns it (a new reference), or nullptr with a
// Python error set. The buffer never moves again and is freed exactly once, when the holder is
// released. `data` receives its address, never null, even for an empty buffer.
PyObject* hold_samples(wavelet::FloatBuffer&& samples, float*& data) {
  PyTypeObject* type = holder_type.get([] { return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&kSpec)); });
  if (type == nullptr) return nullptr;
  // An empty vector may have no storage at all; the array still needs an address it does not own.
  if (samples.empty()) samples.reserve(1);
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  auto* holder = reinterpret_cast<HolderObject*>(self);
  new (&holder->samples) wavelet::FloatBuffer(std::move(samples));
  data = holder->samples.data();
  return self;
}

}  // namespace

bool bind_numpy_api() { return api_table.get(load_api_table) != nullptr; }

std::optional<SignalInput> read_signal(PyObject* data) {
  const bool is_float32 = is_vector_of(data, NPY_FLOAT32);
  if (!is_float32 && !is_vector_of(data, NPY_FLOAT64)) {
    PyErr_SetString(PyExc_ValueError, "expected a 1-D float32 or float64 NumPy array");
    return std::nullopt;
  }
  auto* array = reinterpret_cast<PyArrayObject*>(data);
  SignalInput input;
  input.count = static_cast<size_t>(PyArray_DIM(array, 0));
  if (input.count == 0) return input;
  if (!is_readable_in_place(array)) return std::nullopt;
  if (is_float32) {
    input.samples = static_cast<const float*>(PyArray_DATA(array));
    return input;
  }
  // IEEE 754 narrowing in the current rounding mode: out-of-range magnitudes become infinities,
  // NaN stays NaN, tiny values become subnormals or zeros. Element-wise, so it may vectorise.
  static_assert(std::numeric_limits<float>::is_iec559);
  const auto* wide = static_cast<const double*>(PyArray_DATA(array));
  input.narrowed.resize(input.count);
  for (size_t i = 0; i < input.count; ++i) input.narrowed[i] = static_cast<float>(wide[i]);
  input.samples = input.narrowed.data();
  return input;
}

PyObject* wrap_samples(wavelet::FloatBuffer&& samples) {
  const auto count = static_cast<npy_intp>(samples.size());
  float* data = nullptr;
  PyObject* holder = hold_samples(std::move(samples), data);
  if (holder == nullptr) return nullptr;
  PyObject* array = PyArray_NewFromDescr(&PyArray_Type, PyArray_DescrFromType(NPY_FLOAT32), 1, &count, nullptr,
                                         data, NPY_ARRAY_WRITEABLE, nullptr);
  if (array == nullptr) {
    Py_DECREF(holder);
    return nullptr;
  }
  if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array), holder) < 0) {  // steals holder
    Py_DECREF(array);
    return nullptr;
  }
  return array;
}

}  // namespace tidewell::binding
