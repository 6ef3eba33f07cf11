/*
 * Defines the module functions compress_signal and decompress_signal. Each binds its arguments,
 * checks their types, runs the codec, and returns bytes or a NumPy float32 array. Codec errors
 * become ValueError. Each body runs inside guard_boundary so that no C++ exception reaches the
 * interpreter.
 */
#include "binding/functions.hpp"

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "binding/arg_binding.hpp"
#include "binding/conversion_error.hpp"
#include "binding/holder.hpp"
#include "binding/internal_fault.hpp"
#include "binding/numpy_api.hpp"
#include "binding/options_type.hpp"
#include "binding/signal_input.hpp"
#include "binding/value_error.hpp"
#include "src/compressor.hpp"
#include "src/decompressor.hpp"

namespace tidewell::binding {
namespace {

constexpr const char* kCompressParameters[] = {"data", "options"};
// Only `data` is required; `options` may be passed by position or by keyword.
constexpr Signature kCompressSignature{"compress_signal()", kCompressParameters, 1};
constexpr const char* kDecompressParameters[] = {"data"};
constexpr Signature kDecompressSignature{"decompress_signal()", kDecompressParameters, 1};

// Absent or None gives the default record; anything but a CompressionOptions is refused.
std::optional<CompressionOptions> resolve_options(PyObject* options) {
  // nullptr means the argument was not passed at all.
  if (options == nullptr || options == Py_None) return CompressionOptions{};
  PyTypeObject* type = options_type();
  // A null type is taken as an error that options_type has already raised.
  if (type == nullptr) return std::nullopt;
  if (!PyObject_TypeCheck(options, type)) {
    raise_not_instance(options, "CompressionOptions");
    note_parameter("options");
    return std::nullopt;
  }
  return options_record(options);
}

PyObject* compress_signal(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_boundary([&]() -> PyObject* {
    PyObject* bound[2];
    if (!bind_vector_call(kCompressSignature, args, nargs, kwnames, bound)) return nullptr;
    const std::optional<CompressionOptions> options = resolve_options(bound[1]);
    // Options are resolved before the NumPy API is bound and before data is read, so a wrong
    // options value is reported first.
    if (!options || !bind_numpy_api()) return nullptr;
    const std::optional<SignalInput> input = read_signal(bound[0]);
    if (!input) return nullptr;
    const auto compressed = compress(input->samples, input->count, *options);
    if (!compressed) {
      raise_value_error(compressed.error().message());
      return nullptr;
    }
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(compressed->data()),
                                     static_cast<Py_ssize_t>(compressed->size()));
  });
}

// A 1-D float32 array over the decoded buffer, which the array's base object owns: no copy.
PyObject* wrap_samples(std::vector<float>&& samples) {
  // The count is taken before `samples` is moved into the holder.
  const auto count = static_cast<npy_intp>(samples.size());
  float* data = nullptr;
  // hold_samples takes ownership of the vector and points `data` at its storage.
  PyObject* holder = hold_samples(std::move(samples), data);
  if (holder == nullptr) return nullptr;
  // PyArray_NewFromDescr steals the descriptor reference. Without OWNDATA, NumPy does not free
  // `data`; its lifetime rests on the base object set below.
  PyObject* array = PyArray_NewFromDescr(&PyArray_Type, PyArray_DescrFromType(NPY_FLOAT32), 1, &count, nullptr,
                                         data, NPY_ARRAY_WRITEABLE, nullptr);
  if (array == nullptr) {
    // On failure the holder is released, which frees the samples.
    Py_DECREF(holder);
    return nullptr;
  }
  // The holder reference is consumed even on failure, so only the array is released here.
  if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array), holder) < 0) {  // steals holder
    Py_DECREF(array);
    return nullptr;
  }
  return array;
}

PyObject* decompress_signal(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_boundary([&]() -> PyObject* {
    PyObject* data = nullptr;
    if (!bind_vector_call(kDecompressSignature, args, nargs, kwnames, std::span(&data, 1))) return nullptr;
    // PyBytes_Check accepts bytes and its subclasses only, so bytearray and memoryview are refused
    // with a note on `data`.
    if (!PyBytes_Check(data)) {
      raise_not_instance(data, "bytes");
      note_parameter("data");
      return nullptr;
    }
    if (!bind_numpy_api()) return nullptr;
    // The pointer refers to the bytes object's own storage, which stays valid for the call because
    // the argument is held by the caller.
    const auto* bytes = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(data));
    auto decoded = decompress(std::span(bytes, static_cast<size_t>(PyBytes_GET_SIZE(data))));
    if (!decoded) {
      raise_value_error(decoded.error().message());
      return nullptr;
    }
    return wrap_samples(std::move(*decoded));
  });
}

}  // namespace

// The cast through void (*)() lets the fastcall-with-keywords function fit the PyCFunction slot
// that METH_FASTCALL | METH_KEYWORDS tells the interpreter to call it through. The "--" line marks
// the first docstring line as the text signature that inspect reads.
PyMethodDef compress_signal_def{
    "compress_signal", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(compress_signal)),
    METH_FASTCALL | METH_KEYWORDS,
    "compress_signal(data, options=None)\n"
    "--\n"
    "\n"
    "Compress a 1-D float32 **or** float64 NumPy array into Tidewell `bytes`.\n"
    "\n"
    "float64 input is downcast to float32 before compression (the codec works in\n"
    "f32 internally and always reconstructs f32 on decompress)."};

PyMethodDef decompress_signal_def{
    "decompress_signal", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(decompress_signal)),
    METH_FASTCALL | METH_KEYWORDS,
    "decompress_signal(data)\n"
    "--\n"
    "\n"
    "Decompress a Tidewell bytes object into a 1-D float32 NumPy array."};

}  // namespace tidewell::binding
