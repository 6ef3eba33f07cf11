// Running out of memory, as a value. Whatever the codec allocates is sized by its input (the
// caller's signal, or the lengths a buffer claims), so any large enough input can exhaust memory.
// Every stage that allocates runs under this guard, and the failure leaves it as the stage's
// OutOfMemory error, never as an exception and never as a crash.
#pragma once

#include <expected>
#include <new>
#include <stdexcept>
#include <utility>

namespace tidewell {

// Runs `stage` (which returns a std::expected) and returns its result, or `out_of_memory` as the
// error when an allocation inside it fails. Everything the stage allocated is released by then.
// Any other exception would be a broken invariant: it passes on, to the binding's boundary.
template <class Error, class Stage>
auto catch_out_of_memory(Error out_of_memory, Stage&& stage) -> decltype(stage()) {
  try {
    return std::forward<Stage>(stage)();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {  // a size beyond what a container can hold at all
  }
  return std::unexpected(std::move(out_of_memory));
}

}  // namespace tidewell
