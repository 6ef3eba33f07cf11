// Vectors for the few loops that gain from them, and function multi-versioning: on x86-64 Linux
// a function marked TIDEWELL_CLONES is compiled twice, for the baseline and for x86-64-v3 (AVX2,
// FMA), and the loader picks one for the machine. The build itself never assumes more than the
// baseline.
#pragma once

#include <cstring>

// GCC only: clang 16 leaves the clones' calls to libc++'s hidden inline functions undefined at
// link time (the fuzz build is clang's, and needs no clones).
#if defined(__x86_64__) && defined(__linux__) && defined(__has_attribute) && !defined(__clang__)
#if __has_attribute(target_clones)
#define TIDEWELL_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
#endif
#ifndef TIDEWELL_CLONES
#define TIDEWELL_CLONES
#endif

namespace tidewell::predictive {

// Four doubles; the baseline build computes each as two halves. Vectors pass only by reference:
// passed or returned by value, they would cross between builds of different conventions.
using Double4 = double __attribute__((vector_size(32)));

// acc += c * p[0..4), wherever p points.
inline void add_scaled(Double4& acc, double c, const double* p) {
  Double4 v;
  std::memcpy(&v, p, sizeof v);
  acc += c * v;
}

// acc += a[0..4) * b[0..4).
inline void add_products(Double4& acc, const double* a, const double* b) {
  Double4 u, v;
  std::memcpy(&u, a, sizeof u);
  std::memcpy(&v, b, sizeof v);
  acc += u * v;
}

}  // namespace tidewell::predictive
