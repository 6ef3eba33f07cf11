// The owner of a decoded sample buffer while NumPy arrays view it.
#pragma once

#include <Python.h>

#include <vector>

namespace tidewell::binding {

// Moves `samples` into a new holder object and returns it (a new reference), or nullptr with a
// Python error set. The buffer never moves again and is freed exactly once, when the holder is
// released. `data` receives its address, never null, even for an empty buffer.
PyObject* hold_samples(std::vector<float>&& samples, float*& data);

}  // namespace tidewell::binding
