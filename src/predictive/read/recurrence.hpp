// The decoder's prediction recurrence over a block: y[i] = r[i] + predict(p, y + i).
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/predictive/predictor.hpp"

namespace tidewell::predictive {

// y[0..count) from the residuals r and the history y[-p.order..-1].
void recur(const Predictor& p, const int64_t* r, int64_t* y, size_t count);

}  // namespace tidewell::predictive
