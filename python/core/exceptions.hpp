// The package's exception classes, made from the table of faults when the module loads: one class
// per fault a caller branches on, all ValueError subclasses, so that code written against
// ValueError keeps working. tidewell_tools.errors re-exports them.
#pragma once

#include <nanobind/nanobind.h>

#include "src/common/fault.hpp"

namespace tidewell::core {

// Adds the classes to the module; called once, from its init.
void add_exception_classes(nanobind::module_& module);

// Raises the class of the error's fault with its message (an internal fault as RuntimeError).
[[noreturn]] void raise(const Error& error);

template <class T>
T value_or_raise(Outcome<T> outcome) {
  if (!outcome) raise(outcome.error());
  if constexpr (!std::is_void_v<T>) return std::move(*outcome);
}

}  // namespace tidewell::core
