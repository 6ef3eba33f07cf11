/*
 * Checks a target's value against its kind: zero without a goal, zero or positive finite for
 * max_error, otherwise positive and finite.
 */
#include "src/chunk/target.hpp"

#include <cmath>

namespace tidewell {

bool target_value_sound(const Target& target) {
  if (target.kind == TargetKind::None) return target.value == 0;
  if (target.kind == TargetKind::MaxError && target.value == 0) return true;  // lossless
  return std::isfinite(target.value) && target.value > 0;
}

}  // namespace tidewell
