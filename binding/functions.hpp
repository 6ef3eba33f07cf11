// The module's two functions.
#pragma once

#include <Python.h>

namespace tidewell::binding {

extern PyMethodDef compress_signal_def;
extern PyMethodDef decompress_signal_def;

}  // namespace tidewell::binding
