#include "binding/options_type.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "binding/arguments.hpp"
#include "binding/exceptions.hpp"
#include "binding/once.hpp"
#include "src/engines/wavelet/buffer/errors.hpp"
#include "src/common/code_table.hpp"

namespace tidewell::binding {
namespace {

// ---- Showing a given text in a message ------------------------------------------------------

#include "binding/grapheme_extend.inc"

// Combining characters extend the preceding grapheme: shown as they are, they would attach to
// the quote character before them, so they are escaped.
bool is_grapheme_extend(uint32_t code_point) {
  const auto after = std::upper_bound(kGraphemeExtend.begin(), kGraphemeExtend.end(), code_point,
                                      [](uint32_t c, const auto& range) { return c < range.first; });
  return after != kGraphemeExtend.begin() && code_point <= std::prev(after)->second;
}

void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void append_hex_escape(std::string& out, uint32_t c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[c & 0xF]);
    c >>= 4;
  } while (c != 0);
  out.append("\\u{").append(digits).append("}");
}

// `text` must be a str. Returns the literal as UTF-8: '"' and '\' escaped with a backslash, NUL,
// tab, carriage return and line feed as \0 \t \r \n, every other non-printable or grapheme-extending
// character as \u{hex}, everything else as itself.
std::string quote_text(PyObject* text) {
  std::string out = "\"";
  const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
  for (Py_ssize_t i = 0; i < length; ++i) {
    const Py_UCS4 c = PyUnicode_READ_CHAR(text, i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\0': out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        if (!Py_UNICODE_ISPRINTABLE(c) || is_grapheme_extend(c)) {
          append_hex_escape(out, c);
        } else {
          append_utf8(out, c);
        }
    }
  }
  out += '"';
  return out;
}


// ---- From the constructor's arguments to a record -----------------------------------------

// Parameter order of the constructor.
constexpr const char* kOptionParameters[] = {"method", "scale", "cutoff", "coder", "quant_multiplier"};

// A text option as given: its UTF-8 form for matching, and the str itself for messages.
struct TextOption {
  std::string_view utf8;
  PyObject* given = nullptr;  // nullptr when the default was taken
};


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
  out = {std::string_view(utf8, static_cast<size_t>(size)), given};
  return true;
}

bool convert_scale(PyObject* given, long& out) {
  PyObject* index = PyNumber_Index(given);
  if (index != nullptr) {
    out = PyLong_AsLong(index);
    Py_DECREF(index);
    if (out == -1 && PyErr_Occurred()) index = nullptr;
  }
  if (index != nullptr && (out < 0 || out > 255)) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    index = nullptr;
  }
  if (index == nullptr) note_parameter("scale");
  return index != nullptr;
}

bool convert_multiplier(PyObject* given, std::optional<float>& out) {
  const double value = PyFloat_CheckExact(given) ? PyFloat_AS_DOUBLE(given) : PyFloat_AsDouble(given);
  if (value == -1.0 && PyErr_Occurred()) {
    note_parameter("quant_multiplier");
    return false;
  }
  // IEEE 754 narrowing: nearest, ties to even, out-of-range magnitudes become infinities.
  static_assert(std::numeric_limits<float>::is_iec559);
  out = static_cast<float>(value);
  return true;
}

// Maps an accepted text, a name in the table of codes `rows`, to its code; otherwise raises
// ValueError with `prefix`, the text as a quoted literal and `suffix`.
template <class Rows, class Code>
bool map_text(const TextOption& option, const Rows& rows, const char* prefix, const char* suffix, Code& code) {
  if (const auto* row = row_named(rows, option.utf8)) {
    code = row->code;
    return true;
  }
  raise_value_error(std::string(prefix) + quote_text(option.given) + suffix);
  return false;
}

// `arguments` holds one borrowed reference or nullptr (absent) per parameter. Converts them in
// parameter order, then validates method, cutoff, scale and coder in that order. Returns nothing,
// with a Python error raised, at the first failure.
std::optional<CompressionOptions> options_from_arguments(std::span<PyObject* const, 5> arguments) {
  PyObject* const method_arg = arguments[0];
  PyObject* const scale_arg = arguments[1];
  PyObject* const cutoff_arg = arguments[2];
  PyObject* const coder_arg = arguments[3];
  PyObject* const multiplier_arg = arguments[4];

  TextOption method{"cdf97"};
  long scale = 11;
  TextOption cutoff{"low"};
  std::optional<TextOption> coder;
  CompressionOptions record;
  if (method_arg != nullptr && !convert_text(method_arg, "method", method)) return std::nullopt;
  if (scale_arg != nullptr && !convert_scale(scale_arg, scale)) return std::nullopt;
  if (cutoff_arg != nullptr && !convert_text(cutoff_arg, "cutoff", cutoff)) return std::nullopt;
  if (coder_arg != nullptr && coder_arg != Py_None && !convert_text(coder_arg, "coder", coder.emplace())) {
    return std::nullopt;
  }
  if (multiplier_arg != nullptr && multiplier_arg != Py_None &&
      !convert_multiplier(multiplier_arg, record.quant_multiplier)) {
    return std::nullopt;
  }

  if (!map_text(method, kMethods, "Unknown method ", ", expected 'cdf97' or 'cdf53' or 'db4' or 'sym4'",
                record.method)) {
    return std::nullopt;
  }
  if (!map_text(cutoff, kCutoffs, "Unknown cutoff level ", ", expected 'low' or 'medium' or 'high'",
                record.cutoff)) {
    return std::nullopt;
  }
  record.scale = static_cast<uint8_t>(scale);
  if (scale < kMinScale || scale > kMaxScale) {
    raise_value_error(BufferError::invalid_scale(record.scale).message());
    return std::nullopt;
  }
  record.coder = Coder::Auto;
  // The message lists three of the four accepted texts ("cmodel" is accepted all the same): it is
  // the module's own and callers match it; leave it be.
  if (coder && !map_text(*coder, coder_names(), "Unknown coder ", ", expected 'auto', 'deflate', 'arans'",
                         record.coder)) {
    return std::nullopt;
  }
  return record;
}


// ---- The class ----------------------------------------------------------------------------

constexpr Signature kConstructor{"CompressionOptions.__new__()", kOptionParameters, 0};

PyObject* options_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guard_boundary([&]() -> PyObject* {
    PyObject* arguments[std::size(kOptionParameters)];
    if (!bind_tuple_call(kConstructor, args, kwargs, arguments)) return nullptr;
    const std::optional<CompressionOptions> record = options_from_arguments(arguments);
    if (!record) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    new (&reinterpret_cast<OptionsObject*>(self)->record) CompressionOptions(*record);
    return self;
  });
}

// Instances hold no references, so they stay out of cyclic garbage collection; the heap type's
// reference taken by tp_alloc is returned here.
void options_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("CompressionOptions(method=\"cdf97\", scale=11, cutoff=\"low\", coder=None, "
                                  "quant_multiplier=None)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(options_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(options_dealloc)},
    {0, nullptr},
};

// Not a base type (no subclasses), no instance dictionary or weak references, immutable.
PyType_Spec kSpec{"builtins.CompressionOptions", sizeof(OptionsObject), 0,
                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

ProcessOnce<PyTypeObject> type_object;

}  // namespace

PyTypeObject* options_type() {
  return type_object.get([] { return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&kSpec)); });
}

}  // namespace tidewell::binding

int tidewell_options_record(PyObject* object, tidewell::CompressionOptions* record) {
  // The caller holds the interpreter; the type exists since the module's exec step made it.
  PyTypeObject* type = tidewell::binding::options_type();
  if (type == nullptr) {
    PyErr_Clear();
    return -1;
  }
  if (object == nullptr || !PyObject_TypeCheck(object, type)) return -1;
  *record = tidewell::binding::options_record(object);
  return 0;
}
