#include "binding/signal_input.hpp"

#include <limits>

#include "binding/numpy_api.hpp"

namespace tidewell::binding {
namespace {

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

}  // namespace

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

}  // namespace tidewell::binding
