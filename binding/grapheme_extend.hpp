// Combining characters that extend the preceding grapheme; they are escaped when shown, because
// on their own they would attach to the quote character before them.
#pragma once

#include <cstdint>

namespace tidewell::binding {

bool is_grapheme_extend(uint32_t code_point);

}  // namespace tidewell::binding
