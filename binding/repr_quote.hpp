// Shows a user-given text inside an error message as a double-quoted literal, so that blanks,
// control characters and combining marks stay visible.
#pragma once

#include <Python.h>

#include <string>

namespace tidewell::binding {

// `text` must be a str. Returns the literal as UTF-8: '"' and '\' escaped with a backslash, NUL,
// tab, carriage return and line feed as \0 \t \r \n, every other non-printable or grapheme-extending
// character as \u{hex}, everything else as itself.
std::string quote_text(PyObject* text);

}  // namespace tidewell::binding
