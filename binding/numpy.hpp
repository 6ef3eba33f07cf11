// Everything NumPy: its C API, bound on first use (never at import, so that importing tidewell
// does not import NumPy); the samples of an input array; the array over a decoded buffer.
#pragma once

#include <Python.h>

#include <cstddef>
#include <optional>

#include "src/engines/wavelet/transform/wavelet.hpp"

namespace tidewell::binding {

// Binds the API table once per process (thread-safe). On failure raises the internal-fault
// exception with a text beginning "Failed to access NumPy array API capsule" and returns false.
bool bind_numpy_api();

// The samples of a NumPy array as the codec reads them: float32, contiguous, in memory.
struct SignalInput {
  const float* samples = nullptr;  // null when count is 0
  size_t count = 0;
  wavelet::FloatBuffer narrowed;  // owns the samples of a float64 input
};

// A 1-D float32 array is read in place; a 1-D float64 array is narrowed into `narrowed`. Anything
// else raises ValueError, a non-empty array that is not contiguous or not aligned raises TypeError;
// both return nothing. NumPy's API must already be bound.
std::optional<SignalInput> read_signal(PyObject* data);

// A new 1-D float32 array over `samples`, without a copy: the buffer moves into a holder object,
// the array's base, which frees it exactly once when the last view is gone. Returns nullptr with
// a Python error set on failure. NumPy's API must already be bound.
PyObject* wrap_samples(wavelet::FloatBuffer&& samples);

}  // namespace tidewell::binding
