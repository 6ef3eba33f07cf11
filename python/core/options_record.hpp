// The record of a tidewell.CompressionOptions, which shows Python nothing: read by the module that
// owns the class, through the one C function it exports for that.
#pragma once

#include <nanobind/nanobind.h>

#include "src/engines/wavelet/buffer/write/options.hpp"

namespace tidewell::core {

// Finds the function in the loaded tidewell module; called once, from the module's init.
void find_options_record();

// The record of `options`; TypeError for anything but a tidewell.CompressionOptions.
CompressionOptions options_record(nanobind::handle options);

}  // namespace tidewell::core
