// The encoder's choice of a block's predictor: linear prediction from the block's windowed
// autocorrelation (Levinson-Durbin), its order from the prediction error each order leaves, its
// coefficients quantised; or a fixed polynomial predictor where that codes smaller or where the
// values are too wide for the quantised coefficients to stay exact.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "src/engines/predictive/predictor.hpp"

namespace tidewell::predictive {

// The coefficients (coefs[j - 1] weighing y[t - j]) of the linear predictor of yd[0..count)
// that Levinson-Durbin on the block's windowed autocorrelation finds best by its estimated
// size, and its order (0: none helps; at most max_order). `scratch` holds count doubles.
uint32_t linear_coefficients(const double* yd, size_t count, uint32_t max_order, double* scratch,
                             std::array<double, kMaxOrder>& coefs);

// The predictor for y[0..count), whose history y[-kMaxOrder..-1] is readable, and its residuals
// r[i] = y[i] - predict(p, y + i), of order at most max_order; `width` bounds the values and
// the history (-2^width <= y < 2^width). `alternative` holds count more residuals, `scratch`
// 2 (count + kMaxOrder) doubles.
Predictor choose_predictor(const int64_t* y, size_t count, uint32_t width, uint32_t max_order, int64_t* r,
                           int64_t* alternative, double* scratch);

}  // namespace tidewell::predictive
