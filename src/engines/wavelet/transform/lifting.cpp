#include "src/engines/wavelet/transform/lifting.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tidewell::wavelet {

namespace {

// The lifting steps are defined on the interleaved signal x[2i] = s[i], x[2i + 1] = d[i], where
// the symmetric border is simply x[-1] = x[1] and x[m] = x[m - 2]: one step updates the positions
// j of one parity as x[j] = (x[j - 1] + x[j + 1]) * c + x[j]. They run on s and d kept apart, so
// that every step reads and writes contiguous values.

struct Bands {
  float* s;
  size_t ns;  // ceil(m / 2)
  float* d;
  size_t nd;  // floor(m / 2), at least 1
};

// The step on the positions of `parity` in [from, to) of the interleaved signal.
void lift_range(const Bands& b, size_t parity, float c, size_t from, size_t to) {
  size_t i = (from + 1 - parity) / 2;
  const size_t end = (to + 1 - parity) / 2;
  if (parity == 0) {
    // s[i] between d[i - 1] and d[i]; d[-1] is d[0], and past the last d the last one repeats.
    if (i == 0 && i < end) {
      b.s[0] = (b.d[0] + b.d[0]) * c + b.s[0];
      i = 1;
    }
    for (const size_t inside = std::min(end, b.nd); i < inside; ++i) b.s[i] = (b.d[i - 1] + b.d[i]) * c + b.s[i];
    if (i < end) b.s[i] = (b.d[i - 1] + b.d[i - 1]) * c + b.s[i];
  } else {
    // d[i] between s[i] and s[i + 1]; past the last s the last one repeats.
    for (const size_t inside = std::min(end, b.ns - 1); i < inside; ++i) b.d[i] = (b.s[i] + b.s[i + 1]) * c + b.d[i];
    if (i < end) b.d[i] = (b.s[i] + b.s[i]) * c + b.d[i];
  }
}

// Runs the steps c[0], c[1], ... (step k on the positions of parity (first + k) % 2) in blocks
// that stay in cache instead of one pass over the whole signal per step. Step k runs up to one
// position behind step k - 1, so that every value is computed from exactly the values separate
// passes would give it. `feed(from, to)` must have set positions [from, to) before the steps read
// them; `drain(from, to)` may take positions [from, to) away once no step reads them any more.
constexpr size_t kBlock = 8192;

template <size_t Steps, class Feed, class Drain>
void lift_in_blocks(const Bands& b, size_t first, const std::array<float, Steps>& c, Feed feed, Drain drain) {
  const size_t m = b.ns + b.nd;
  std::array<size_t, Steps> done{};
  size_t fed = 0;
  size_t drained = 0;
  for (size_t end = kBlock;; end += kBlock) {
    const bool last = end >= m;
    const size_t feed_to = last ? m : end + 1;
    feed(fed, feed_to);
    fed = feed_to;
    for (size_t k = 0; k < Steps; ++k) {
      const size_t to = last ? m : end - k;
      lift_range(b, (first + k) % 2, c[k], done[k], to);
      done[k] = to;
    }
    const size_t drain_to = last ? m : end - Steps;
    drain(drained, drain_to);
    drained = drain_to;
    if (last) return;
  }
}

// The s and d index ranges of the positions [from, to).
size_t s_index(size_t position) { return (position + 1) / 2; }
size_t d_index(size_t position) { return position / 2; }

void scale(float* v, size_t from, size_t to, float factor) {
  for (size_t i = from; i < to; ++i) v[i] *= factor;
}

template <size_t Steps>
void forward(std::span<float> x, std::span<float> d, const std::array<float, Steps>& c, float s_scale,
             float d_scale) {
  const Bands b{x.data(), x.size() - d.size(), d.data(), d.size()};
  // The signal is split as it is reached: the odd samples to d first, then the even ones to the
  // start of x, s[i] over x[i], which the split has passed (i <= 2i).
  const auto split = [&](size_t from, size_t to) {
    for (size_t i = d_index(from); i < d_index(to); ++i) b.d[i] = x[2 * i + 1];
    for (size_t i = s_index(from); i < s_index(to); ++i) b.s[i] = x[2 * i];
  };
  const auto finish = [&](size_t from, size_t to) {
    scale(b.s, s_index(from), s_index(to), s_scale);
    scale(b.d, d_index(from), d_index(to), d_scale);
  };
  lift_in_blocks<Steps>(b, 1, c, split, finish);
}

// x[2i] = s[i], x[2i + 1] = d[i]; the three never overlap, which lets the loop vectorise.
void interleave(const float* __restrict s, const float* __restrict d, float* __restrict x, size_t pairs) {
  for (size_t i = 0; i < pairs; ++i) {
    x[2 * i] = s[i];
    x[2 * i + 1] = d[i];
  }
}

template <size_t Steps>
void inverse(std::span<float> s, std::span<float> d, const std::array<float, Steps>& c, float s_scale,
             float d_scale, std::span<float> x) {
  const Bands b{s.data(), s.size(), d.data(), d.size()};
  const auto start = [&](size_t from, size_t to) {
    scale(b.s, s_index(from), s_index(to), s_scale);
    scale(b.d, d_index(from), d_index(to), d_scale);
  };
  const auto merge = [&](size_t from, size_t to) {
    size_t j = from;
    if (j < to && j % 2 == 1) x[j] = b.d[j / 2], ++j;
    const size_t pairs = (to - j) / 2;
    interleave(b.s + j / 2, b.d + j / 2, x.data() + j, pairs);
    j += 2 * pairs;
    if (j < to) x[j] = b.s[j / 2];
  };
  lift_in_blocks<Steps>(b, 0, c, start, merge);
}

}  // namespace

void cdf53_forward(std::span<float> x, std::span<float> d) { forward<2>(x, d, {-0.5f, 0.25f}, 1.0f, 1.0f); }

void cdf97_forward(std::span<float> x, std::span<float> d) {
  forward<4>(x, d, {kCdf97Alpha, kCdf97Beta, kCdf97Gamma, kCdf97Delta}, kCdf97Scale, kCdf97InverseScale);
}

void cdf53_inverse(std::span<float> s, std::span<float> d, std::span<float> x) {
  inverse<2>(s, d, {-0.25f, 0.5f}, 1.0f, 1.0f, x);
}

void cdf97_inverse(std::span<float> s, std::span<float> d, std::span<float> x) {
  inverse<4>(s, d, {-kCdf97Delta, -kCdf97Gamma, -kCdf97Beta, -kCdf97Alpha}, kCdf97InverseScale, kCdf97Scale, x);
}

}  // namespace tidewell::wavelet
