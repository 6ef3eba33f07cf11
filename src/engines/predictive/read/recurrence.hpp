// The decoder's prediction recurrence over a block: y[i] = r[i] + predict(p, y + i).
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/engines/predictive/format.hpp"
#include "src/engines/predictive/predictor.hpp"

namespace tidewell::predictive {

// Outputs computed together by the vectorised recurrence.
inline constexpr size_t kRecurrenceGroup = 8;

// y[0..count) from the residuals r and the history y[-p.order..-1], for values of at most
// `width` bits. `scratch` holds kMaxOrder + count + kRecurrenceGroup doubles.
void recur(const Predictor& p, uint32_t width, const int64_t* r, int64_t* y, size_t count, double* scratch);

}  // namespace tidewell::predictive
