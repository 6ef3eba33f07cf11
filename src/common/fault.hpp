// Failures as callers meet them. Every layer (the wavelet library, the buffer engine, the
// container, the HDF5 plugin, the Python extension) hands on what went wrong as a Fault, what a
// caller can do about it, with a one-line message, so that no caller has to read the message to
// tell damaged data from a bad setting. python/core/exceptions.cpp gives each its Python class.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tidewell {

enum class Fault : uint8_t {
  Damaged,         // the bytes are not what a writer makes: a checksum, a field, a foreign file
  Truncated,       // the bytes end before the data they announce
  InvalidSetting,  // a setting or argument that cannot be used
  OutOfReach,      // a quality target that the data cannot meet
  OutOfMemory,     // memory for the work could not be had
  Internal,        // a broken invariant of our own: a bug to report, not the caller's doing
  Unreadable,      // the system could not read the bytes (a file's read failed)
};

struct FaultName {
  Fault fault;
  std::string_view name;  // as Python and the HDF5 plugin's messages show it
};

inline constexpr std::array<FaultName, 7> kFaults{{
    {Fault::Damaged, "damaged"},
    {Fault::Truncated, "truncated"},
    {Fault::InvalidSetting, "invalid_setting"},
    {Fault::OutOfReach, "out_of_reach"},
    {Fault::OutOfMemory, "out_of_memory"},
    {Fault::Internal, "internal"},
    {Fault::Unreadable, "unreadable"},
}};

constexpr std::string_view fault_name(Fault fault) { return kFaults[static_cast<size_t>(fault)].name; }

static_assert([] {
  for (size_t i = 0; i < kFaults.size(); ++i) {
    if (static_cast<size_t>(kFaults[i].fault) != i) return false;
  }
  return true;
}());

struct Error {
  Fault fault;
  std::string message;
};

// The failure catch_out_of_memory leaves when an allocation fails.
inline const Error kOutOfMemory{Fault::OutOfMemory, "out of memory"};

template <class T>
using Outcome = std::expected<T, Error>;

inline std::unexpected<Error> failure(Fault fault, std::string message) {
  return std::unexpected(Error{fault, std::move(message)});
}

}  // namespace tidewell
