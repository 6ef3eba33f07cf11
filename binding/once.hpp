// Process-wide objects (type objects, the NumPy API table) created on first use.
#pragma once

#include <Python.h>

#include <atomic>

namespace tidewell::binding {

// The creating thread may run Python code (an import, a class creation) that lets other threads
// into the interpreter. A thread that finds creation under way therefore waits detached from the
// interpreter, and the value is published only once it is complete. A failed creation publishes
// nothing, leaves its Python error set and lets a later call try again.
template <class T>
class ProcessOnce {
 public:
  template <class Create>
  T* get(Create create) {
    if (T* value = value_.load(std::memory_order_acquire)) return value;
    Py_BEGIN_ALLOW_THREADS
    while (creating_.exchange(true, std::memory_order_acquire)) creating_.wait(true, std::memory_order_relaxed);
    Py_END_ALLOW_THREADS
    const Release release{creating_};
    T* value = value_.load(std::memory_order_relaxed);
    if (value == nullptr) {
      value = create();
      if (value != nullptr) value_.store(value, std::memory_order_release);
    }
    return value;
  }

 private:
  struct Release {
    std::atomic<bool>& creating;
    ~Release() {
      creating.store(false, std::memory_order_release);
      creating.notify_all();
    }
  };

  std::atomic<T*> value_{nullptr};
  std::atomic<bool> creating_{false};
};

}  // namespace tidewell::binding
