// Errors of the container as values: one line of text that names the chunk and the reason.
#pragma once

#include <expected>
#include <string>

namespace tidewell::container {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace tidewell::container
