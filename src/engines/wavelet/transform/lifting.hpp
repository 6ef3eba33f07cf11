// One level of the CDF 5/3 and CDF 9/7 lifting transforms with whole-sample symmetric borders.
#pragma once

#include <span>

namespace tidewell::wavelet {

// The CDF 9/7 lifting constants (Daubechies-Sweldens factorisation), rounded to single precision.
inline constexpr float kCdf97Alpha = -1.586134342059924f;
inline constexpr float kCdf97Beta = -0.05298011857296141f;
inline constexpr float kCdf97Gamma = 0.8829110755309333f;
inline constexpr float kCdf97Delta = 0.4435068520439712f;
inline constexpr float kCdf97Scale = 1.149604398860241f;
// Nearest float to the exact reciprocal, not the reciprocal of the rounded scale.
inline constexpr float kCdf97InverseScale = 0.8698644516247813f;

// x holds m >= 2 samples and d, apart from x, has floor(m / 2) slots: the detail goes to d and
// the approximation over the first ceil(m / 2) samples of x.
void cdf53_forward(std::span<float> x, std::span<float> d);
void cdf97_forward(std::span<float> x, std::span<float> d);

// s and d as the forward produces them, used as working space and left changed; x, apart from
// both, has s.size() + d.size() slots.
void cdf53_inverse(std::span<float> s, std::span<float> d, std::span<float> x);
void cdf97_inverse(std::span<float> s, std::span<float> d, std::span<float> x);

}  // namespace tidewell::wavelet
