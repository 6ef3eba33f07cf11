// The samples of a NumPy array as the codec reads them: float32, contiguous, in memory.
#pragma once

#include <Python.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace tidewell::binding {

struct SignalInput {
  const float* samples = nullptr;  // null when count is 0
  size_t count = 0;
  std::vector<float> narrowed;  // owns the samples of a float64 input
};

// A 1-D float32 array is read in place; a 1-D float64 array is narrowed into `narrowed`. Anything
// else raises ValueError, a non-empty array that is not contiguous or not aligned raises TypeError;
// both return nothing. NumPy's API must already be bound.
std::optional<SignalInput> read_signal(PyObject* data);

}  // namespace tidewell::binding
