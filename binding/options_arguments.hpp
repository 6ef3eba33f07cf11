// From the constructor's Python arguments to a validated codec options record.
#pragma once

#include <Python.h>

#include <optional>
#include <span>

#include "src/options.hpp"

namespace tidewell::binding {

// Parameter order of the constructor.
inline constexpr const char* kOptionParameters[] = {"method", "scale", "cutoff", "coder", "quant_multiplier"};

// `arguments` holds one borrowed reference or nullptr (absent) per parameter. Converts them in
// parameter order, then validates method, cutoff, scale and coder in that order. Returns nothing,
// with a Python error raised, at the first failure.
std::optional<CompressionOptions> options_from_arguments(std::span<PyObject* const, 5> arguments);

}  // namespace tidewell::binding
