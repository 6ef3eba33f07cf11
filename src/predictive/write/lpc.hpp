// The encoder's choice of a block's predictor: linear prediction from the block's windowed
// autocorrelation (Levinson-Durbin), its order from the prediction error each order leaves, its
// coefficients quantised; or a fixed polynomial predictor where that codes smaller or where the
// values are too wide for the quantised coefficients to stay exact.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/predictive/predictor.hpp"

namespace tidewell::predictive {

// The predictor for y[0..count), whose history y[-kMaxOrder..-1] is readable, and its residuals
// r[i] = y[i] - predict(p, y + i); `width` bounds the values and the history
// (-2^width <= y < 2^width). `scratch` holds 2 (count + kMaxOrder) doubles.
Predictor choose_predictor(const int64_t* y, size_t count, uint32_t width, int64_t* r, double* scratch);

}  // namespace tidewell::predictive
