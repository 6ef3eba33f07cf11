#include "wavelet/lifting.hpp"

#include <cstddef>

namespace tidewell::wavelet {

namespace {

// The forward steps write the detail into its own band and the approximation over the signal.
// Stride 2 reads the even or odd samples of the signal (first steps), stride 1 reads a band
// (later steps, in place). Approximation i overwrites sample i, which no later step reads: step
// j > i reads samples 2j and up.

// d[i] = odd[i] + c * (even[i] + even[i + 1]); past the last even value the last one repeats.
template <size_t Stride>
void predict(const float* even, size_t n_even, const float* odd, float* d, size_t nd, float c) {
  const size_t paired = n_even > nd ? nd : nd - 1;
  for (size_t i = 0; i < paired; ++i) {
    d[i] = (even[i * Stride] + even[(i + 1) * Stride]) * c + odd[i * Stride];
  }
  if (paired < nd) {
    const size_t i = nd - 1;
    d[i] = (even[i * Stride] + even[i * Stride]) * c + odd[i * Stride];
  }
}

// s[i] = even[i] + c * (d[i - 1] + d[i]); d[-1] is d[0], and past the last d the last one repeats.
template <size_t Stride>
void update(const float* even, float* s, size_t ns, const float* d, size_t nd, float c) {
  s[0] = (d[0] + d[0]) * c + even[0];
  for (size_t i = 1; i < nd; ++i) s[i] = (d[i - 1] + d[i]) * c + even[i * Stride];
  if (ns > nd) {
    const size_t i = ns - 1;
    s[i] = (d[nd - 1] + d[nd - 1]) * c + even[i * Stride];
  }
}

// The inverse steps run on the interleaved signal x[2i] = s[i], x[2i + 1] = d[i], where the
// symmetric border is simply x[-1] = x[1] and x[m] = x[m - 2].
// x[j] += c * (x[j - 1] + x[j + 1]) for every j of the given parity.
void lift(std::span<float> x, size_t parity, float c) {
  const size_t m = x.size();
  size_t j = parity;
  if (j == 0) {
    x[0] = (x[1] + x[1]) * c + x[0];
    j = 2;
  }
  // Values j, j + 2, ... that have a right neighbour; a counted loop over a plain pointer
  // lets the compiler vectorise it. The pointer starts at the left neighbour (j >= 1 here), so
  // that no index goes below zero: a wrapped unsigned offset is undefined pointer arithmetic.
  float* v = x.data() + j - 1;
  const size_t inside = m > j ? (m - j) / 2 : 0;
  for (size_t i = 0; i < inside; ++i) v[2 * i + 1] = (v[2 * i] + v[2 * i + 2]) * c + v[2 * i + 1];
  j += 2 * inside;
  if (j < m) x[j] = (x[j - 1] + x[j - 1]) * c + x[j];
}

void interleave(std::span<const float> s, std::span<const float> d, float s_scale, float d_scale,
                std::span<float> x) {
  for (size_t i = 0; i < d.size(); ++i) {
    x[2 * i] = s[i] * s_scale;
    x[2 * i + 1] = d[i] * d_scale;
  }
  if (s.size() > d.size()) x[x.size() - 1] = s[s.size() - 1] * s_scale;
}

}  // namespace

void cdf53_forward(std::span<float> x, std::span<float> d) {
  const size_t ns = x.size() - d.size();
  predict<2>(x.data(), ns, x.data() + 1, d.data(), d.size(), -0.5f);
  update<2>(x.data(), x.data(), ns, d.data(), d.size(), 0.25f);
}

void cdf97_forward(std::span<float> x, std::span<float> d) {
  const size_t ns = x.size() - d.size();
  predict<2>(x.data(), ns, x.data() + 1, d.data(), d.size(), kCdf97Alpha);
  update<2>(x.data(), x.data(), ns, d.data(), d.size(), kCdf97Beta);
  predict<1>(x.data(), ns, d.data(), d.data(), d.size(), kCdf97Gamma);
  update<1>(x.data(), x.data(), ns, d.data(), d.size(), kCdf97Delta);
  for (float& v : x.first(ns)) v *= kCdf97Scale;
  for (float& v : d) v *= kCdf97InverseScale;
}

void cdf53_inverse(std::span<const float> s, std::span<const float> d, std::span<float> x) {
  interleave(s, d, 1.0f, 1.0f, x);
  lift(x, 0, -0.25f);
  lift(x, 1, 0.5f);
}

void cdf97_inverse(std::span<const float> s, std::span<const float> d, std::span<float> x) {
  interleave(s, d, kCdf97InverseScale, kCdf97Scale, x);
  lift(x, 0, -kCdf97Delta);
  lift(x, 1, -kCdf97Gamma);
  lift(x, 0, -kCdf97Beta);
  lift(x, 1, -kCdf97Alpha);
}

}  // namespace tidewell::wavelet
