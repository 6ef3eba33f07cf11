#include "python/core/exceptions.hpp"

#include <array>
#include <optional>

namespace nb = nanobind;

namespace tidewell::core {
namespace {

struct ClassRow {
  Fault fault;
  const char* name;  // qualified where it is importable from, so that instances pickle
  std::optional<Fault> parent;  // none: TidewellError
  const char* doc;
};

constexpr const char* kBaseName = "tidewell_tools.errors.TidewellError";
constexpr const char* kBaseDoc = "Base of every error about the data or the settings.";

// Every fault but Internal, which is ours and no caller's to handle (it raises RuntimeError), and
// Unreadable, the system's (OSError).
constexpr std::array<ClassRow, 5> kClasses{{
    {Fault::Damaged, "tidewell_tools.errors.DamagedError", std::nullopt,
     "The bytes are not a sound container: a checksum fails, a field is out of range, or they are not tidewell "
     "bytes at all."},
    {Fault::Truncated, "tidewell_tools.errors.TruncatedError", Fault::Damaged,
     "The bytes end before the data they announce."},
    {Fault::InvalidSetting, "tidewell_tools.errors.SettingError", std::nullopt,
     "A setting or argument has a value that cannot be used."},
    {Fault::OutOfReach, "tidewell_tools.errors.OutOfReachError", std::nullopt,
     "A quality target that a chunk cannot reach; the message says what it can reach."},
    {Fault::OutOfMemory, "tidewell_tools.errors.OutOfMemoryError", std::nullopt,
     "Memory for the work could not be had."},
}};

// New references, held for the life of the process like the module that made them.
std::array<PyObject*, kFaults.size()> classes{};

PyObject* new_class(const char* name, const char* doc, PyObject* bases) {
  PyObject* made = PyErr_NewExceptionWithDoc(name, doc, bases, nullptr);
  if (made == nullptr) throw nb::python_error();
  return made;
}

const char* short_name(const char* qualified) {
  const char* dot = qualified;
  for (const char* p = qualified; *p != '\0'; ++p) {
    if (*p == '.') dot = p + 1;
  }
  return dot;
}

}  // namespace

void add_exception_classes(nb::module_& module) {
  PyObject* base = new_class(kBaseName, kBaseDoc, PyExc_ValueError);
  module.attr(short_name(kBaseName)) = nb::borrow(base);
  for (const ClassRow& row : kClasses) {
    PyObject* parent = row.parent ? classes[static_cast<size_t>(*row.parent)] : base;
    const nb::object bases = row.fault == Fault::OutOfMemory
                                 ? nb::make_tuple(nb::borrow(parent), nb::borrow(PyExc_MemoryError))
                                 : nb::make_tuple(nb::borrow(parent));
    PyObject* made = new_class(row.name, row.doc, bases.ptr());
    classes[static_cast<size_t>(row.fault)] = made;
    module.attr(short_name(row.name)) = nb::borrow(made);
  }
  // A read the system refused is the system's error, as Python's own file reads raise it.
  classes[static_cast<size_t>(Fault::Unreadable)] = PyExc_OSError;
}

void raise(const Error& error) {
  PyObject* type = classes[static_cast<size_t>(error.fault)];
  PyErr_SetString(type != nullptr ? type : PyExc_RuntimeError, error.message.c_str());
  throw nb::python_error();
}

}  // namespace tidewell::core
