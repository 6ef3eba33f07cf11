/*
 * Turns the constructor's five optional arguments into a CompressionOptions record in two passes.
 * First, each present argument is converted by its type: texts to UTF-8 views of the given str,
 * scale to a long in 0..255, and the multiplier to a float. Absent arguments keep their defaults.
 * Second, the texts are looked up in fixed name tables and the scale's range is checked. A
 * conversion failure notes the parameter's name on the raised error; an unmatched name raises
 * ValueError that quotes the given text.
 */
#include "binding/options_arguments.hpp"

#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "binding/conversion_error.hpp"
#include "binding/repr_quote.hpp"
#include "binding/value_error.hpp"
#include "src/errors.hpp"

namespace tidewell::binding {
namespace {

// A text option as given: its UTF-8 form for matching, and the str itself for messages.
struct TextOption {
  // Borrowed from the given str's UTF-8 cache, so it stays valid only while the caller holds the
  // arguments.
  std::string_view utf8;
  PyObject* given = nullptr;  // nullptr when the default was taken
};

template <class Code>
using Name = std::pair<std::string_view, Code>;

constexpr Name<Method> kMethods[] = {
    {"cdf53", Method::Cdf53}, {"cdf97", Method::Cdf97}, {"db4", Method::Db4}, {"sym4", Method::Sym4}};
// Matching is exact and byte-wise, so "Low" or "low " is rejected.
constexpr Name<Cutoff> kCutoffs[] = {{"low", Cutoff::Low}, {"medium", Cutoff::Medium}, {"high", Cutoff::High}};
constexpr Name<Coder> kCoders[] = {
    {"auto", Coder::Auto}, {"arans", Coder::Arans}, {"cmodel", Coder::CModel}, {"deflate", Coder::Deflate}};

bool convert_text(PyObject* given, const char* parameter, TextOption& out) {
  if (!PyUnicode_Check(given)) {
    raise_not_instance(given, "str");
    note_parameter(parameter);
    return false;
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(given, &size);
  if (utf8 == nullptr) {
    note_parameter(parameter);
    return false;
  }
  // The str's UTF-8 form may contain NUL characters; the explicit size keeps them in the view, so
  // such a text simply matches no name.
  out = {std::string_view(utf8, static_cast<size_t>(size)), given};
  return true;
}

// Accepts any object with __index__, such as True, which gives 1.
bool convert_scale(PyObject* given, long& out) {
  PyObject* index = PyNumber_Index(given);
  if (index != nullptr) {
    out = PyLong_AsLong(index);
    Py_DECREF(index);
    // A -1 with an error set means PyLong_AsLong overflowed, for example on 2**70. A plain -1
    // stays valid here and is then rejected by the range check below.
    if (out == -1 && PyErr_Occurred()) index = nullptr;
  }
  // The 0..255 range lets the later cast to uint8_t keep the value exactly. Example: 300 raises
  // OverflowError here; 200 passes here and is judged against kMinScale..kMaxScale only later.
  if (index != nullptr && (out < 0 || out > 255)) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    index = nullptr;
  }
  if (index == nullptr) note_parameter("scale");
  return index != nullptr;
}

bool convert_multiplier(PyObject* given, std::optional<float>& out) {
  // Exact floats are read directly; any other object goes through its __float__ or __index__
  // conversion.
  const double value = PyFloat_CheckExact(given) ? PyFloat_AS_DOUBLE(given) : PyFloat_AsDouble(given);
  // -1.0 is a valid value, so only an error that is actually set marks a failure.
  if (value == -1.0 && PyErr_Occurred()) {
    note_parameter("quant_multiplier");
    return false;
  }
  // IEEE 754 narrowing: nearest, ties to even, out-of-range magnitudes become infinities.
  static_assert(std::numeric_limits<float>::is_iec559);
  // Example: 1e300 becomes inf.
  out = static_cast<float>(value);
  return true;
}

// Maps an accepted text to its code; otherwise raises ValueError with `prefix`, the text as a
// quoted literal and `suffix`.
template <class Code>
bool map_text(const TextOption& option, std::span<const Name<Code>> names, const char* prefix, const char* suffix,
              Code& code) {
  for (const auto& [name, value] : names) {
    // A linear search; each table holds at most four names.
    if (option.utf8 == name) {
      code = value;
      return true;
    }
  }
  raise_value_error(std::string(prefix) + quote_text(option.given) + suffix);
  return false;
}

}  // namespace

std::optional<CompressionOptions> options_from_arguments(std::span<PyObject* const, 5> arguments) {
  PyObject* const method_arg = arguments[0];
  PyObject* const scale_arg = arguments[1];
  PyObject* const cutoff_arg = arguments[2];
  PyObject* const coder_arg = arguments[3];
  PyObject* const multiplier_arg = arguments[4];

  // Each default is in its table, so its null `given` is never quoted.
  TextOption method{"cdf97"};
  long scale = 11;
  TextOption cutoff{"low"};
  std::optional<TextOption> coder;
  CompressionOptions record;
  if (method_arg != nullptr && !convert_text(method_arg, "method", method)) return std::nullopt;
  if (scale_arg != nullptr && !convert_scale(scale_arg, scale)) return std::nullopt;
  if (cutoff_arg != nullptr && !convert_text(cutoff_arg, "cutoff", cutoff)) return std::nullopt;
  // None counts as absent for coder. emplace creates the option that convert_text fills.
  if (coder_arg != nullptr && coder_arg != Py_None && !convert_text(coder_arg, "coder", coder.emplace())) {
    return std::nullopt;
  }
  if (multiplier_arg != nullptr && multiplier_arg != Py_None &&
      !convert_multiplier(multiplier_arg, record.quant_multiplier)) {
    return std::nullopt;
  }

  // Runs only after every argument has been converted, so a wrong type in any argument is reported
  // before an unknown name.
  if (!map_text<Method>(method, kMethods, "Unknown method ", ", expected 'cdf97' or 'cdf53' or 'db4' or 'sym4'",
                record.method)) {
    return std::nullopt;
  }
  if (!map_text<Cutoff>(cutoff, kCutoffs, "Unknown cutoff level ", ", expected 'low' or 'medium' or 'high'",
                record.cutoff)) {
    return std::nullopt;
  }
  // Example: a scale of 200 casts to 200 exactly, so the message shows the value that was given.
  record.scale = static_cast<uint8_t>(scale);
  if (scale < kMinScale || scale > kMaxScale) {
    raise_value_error(TidewellError::invalid_scale(record.scale).message());
    return std::nullopt;
  }
  // Auto also applies when coder was absent or None.
  record.coder = Coder::Auto;
  if (coder && !map_text<Coder>(*coder, kCoders, "Unknown coder ", ", expected 'auto', 'deflate', 'arans'", record.coder)) {
    return std::nullopt;
  }
  return record;
}

}  // namespace tidewell::binding
