// The benchmarks' signal: a Gaussian random walk, the shape of many sensor series, reproducible
// from its seed.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace tidewell::bench {

inline std::vector<float> random_walk(size_t n, unsigned seed = 42) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> step(0.0f, 1.0f);
  std::vector<float> signal(n);
  float x = 0.0f;
  for (float& s : signal) s = x += step(rng);
  return signal;
}

}  // namespace tidewell::bench
