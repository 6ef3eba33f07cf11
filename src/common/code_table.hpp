// Lookups in the tables of codes (methods, cutoffs, coders, target kinds, element types): each
// table is an array of rows whose first fields are `code` and `name`, the code as stored and the
// name as callers write it. Every list of choices, in C++ and in Python, is read from the rows.
#pragma once

#include <string_view>

namespace tidewell {

template <class Rows>
auto row_named(const Rows& rows, std::string_view name) -> decltype(&*std::begin(rows)) {
  for (const auto& row : rows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

template <class Rows, class Code>
auto row_of(const Rows& rows, Code code) -> decltype(&*std::begin(rows)) {
  for (const auto& row : rows) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace tidewell
