// The chunk engines by code: the codes the header and the frames hold, the names the settings
// take and the first container version whose frames may hold each. An engine is its read side (a
// row of read/engine_readers.cpp) and its write side (a row of write/engine_writers.cpp); both
// sides and the Python choices read this table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "src/common/code_table.hpp"
#include "src/container/container_format.hpp"

namespace tidewell::container {

struct EngineRow {
  Engine code;
  std::string_view name;
  uint8_t first_version;
};

// Every engine; without a target, "auto" takes the first.
inline constexpr std::array<EngineRow, 2> kEngines{{
    {Engine::Wavelet, "wavelet", 1},
    {Engine::Predictive, "predictive", 3},
}};

// Whether frames of a container of `version` may hold the engine `code`.
inline bool engine_in(Engine code, uint8_t version) {
  const EngineRow* row = row_of(kEngines, code);
  return row != nullptr && row->first_version <= version;
}

// The engines callers name: "auto", then each row's.
struct EngineName {
  Engine code;
  std::string_view name;
};
inline constexpr auto kEngineNames = names_after(EngineName{Engine::Auto, "auto"}, kEngines);

}  // namespace tidewell::container
