// Lookups in the tables of codes (methods, cutoffs, coders, target kinds, element types): each
// table is an array of rows whose first fields are `code` and `name`, the code as stored and the
// name as callers write it. Every list of choices, in C++ and in Python, is read from the rows.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>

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

// The names callers give: `first`, a choice no row has (such as "auto"), then each row's, as an
// array of {code, name}.
template <class Name, class Rows>
constexpr auto names_after(Name first, const Rows& rows) {
  std::array<Name, std::tuple_size_v<Rows> + 1> names{first};
  for (size_t i = 0; i < rows.size(); ++i) names[i + 1] = {rows[i].code, rows[i].name};
  return names;
}

}  // namespace tidewell
