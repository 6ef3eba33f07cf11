// NumPy's C API for the binding's units. The table is bound on first use, never at import, so that
// importing tidewell does not import NumPy.
#pragma once

#include <Python.h>

#define PY_ARRAY_UNIQUE_SYMBOL tidewell_numpy_api
#ifndef TIDEWELL_BINDS_NUMPY_API
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>

namespace tidewell::binding {

// Binds the API table once per process (thread-safe). On failure raises the internal-fault
// exception with a text beginning "Failed to access NumPy array API capsule" and returns false.
bool bind_numpy_api();

}  // namespace tidewell::binding
