#include "wavelet/lifting.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tidewell::wavelet {

namespace {

// Every lifting step, forward and inverse, runs on the interleaved signal x[2i] = s[i],
// x[2i + 1] = d[i], where the symmetric border is simply x[-1] = x[1] and x[m] = x[m - 2]:
// x[j] = (x[j - 1] + x[j + 1]) * c + x[j] for the positions j of one parity.

// One step over the positions of `parity` in [from, to); x has m >= 2 values.
void lift_range(float* x, size_t m, size_t parity, float c, size_t from, size_t to) {
  size_t j = from + (from % 2 != parity ? 1 : 0);
  if (j == 0 && j < to) {
    x[0] = (x[1] + x[1]) * c + x[0];
    j = 2;
  }
  // Positions j, j + 2, ... that have a right neighbour; a counted loop over a plain pointer lets
  // the compiler vectorise it. The pointer starts at the left neighbour (j >= 1 here), so that no
  // index goes below zero: a wrapped unsigned offset is undefined pointer arithmetic.
  const size_t stop = std::min(to, m - 1);
  float* v = x + j - 1;
  const size_t inside = j < stop ? (stop - j + 1) / 2 : 0;
  for (size_t i = 0; i < inside; ++i) v[2 * i + 1] = (v[2 * i] + v[2 * i + 2]) * c + v[2 * i + 1];
  j += 2 * inside;
  if (j < to && j == m - 1) x[j] = (x[j - 1] + x[j - 1]) * c + x[j];
}

// Runs the steps c[0], c[1], ... (step k on the positions of parity (first + k) % 2) over x in
// blocks that stay in cache instead of one pass over the whole signal per step. Step k runs up to
// one position behind step k - 1, so that every value is computed from exactly the values
// separate passes would give it. `feed(end)` must have set x[0 .. end) before the steps read it;
// `drain(end)` may take x[0 .. end) away once no step reads it any more.
constexpr size_t kBlock = 8192;

template <size_t Steps, class Feed, class Drain>
void lift_in_blocks(std::span<float> x, size_t first, const std::array<float, Steps>& c, Feed feed, Drain drain) {
  const size_t m = x.size();
  std::array<size_t, Steps> done{};
  for (size_t end = kBlock;; end += kBlock) {
    const bool last = end >= m;
    feed(last ? m : end + 1);
    for (size_t k = 0; k < Steps; ++k) {
      const size_t to = last ? m : end - k;
      lift_range(x.data(), m, (first + k) % 2, c[k], done[k], to);
      done[k] = to;
    }
    drain(last ? m : end - Steps);
    if (last) return;
  }
}

// The forward transform's last act: the finished values of x, scaled, to s (over the start of x
// itself: s[i] takes the place of x[i], which was taken away before) and to d.
class Deinterleave {
 public:
  Deinterleave(std::span<float> x, std::span<float> d, float s_scale, float d_scale)
      : x_(x.data()), d_(d.data()), s_scale_(s_scale), d_scale_(d_scale) {}
  void operator()(size_t end) {
    if (next_ < end && next_ % 2 == 1) take(next_++);
    for (; next_ + 1 < end; next_ += 2) {
      x_[next_ / 2] = x_[next_] * s_scale_;
      d_[next_ / 2] = x_[next_ + 1] * d_scale_;
    }
    if (next_ < end) take(next_++);
  }

 private:
  void take(size_t j) {
    if (j % 2 == 0) {
      x_[j / 2] = x_[j] * s_scale_;
    } else {
      d_[j / 2] = x_[j] * d_scale_;
    }
  }

  float* x_;
  float* d_;
  float s_scale_;
  float d_scale_;
  size_t next_ = 0;
};

// The inverse transform's first act: s and d, scaled, into x.
class Interleave {
 public:
  Interleave(std::span<const float> s, std::span<const float> d, float s_scale, float d_scale, std::span<float> x)
      : s_(s.data()), d_(d.data()), x_(x.data()), s_scale_(s_scale), d_scale_(d_scale) {}
  void operator()(size_t end) {
    if (next_ < end && next_ % 2 == 1) put(next_++);
    for (; next_ + 1 < end; next_ += 2) {
      x_[next_] = s_[next_ / 2] * s_scale_;
      x_[next_ + 1] = d_[next_ / 2] * d_scale_;
    }
    if (next_ < end) put(next_++);
  }

 private:
  void put(size_t j) { x_[j] = j % 2 == 0 ? s_[j / 2] * s_scale_ : d_[j / 2] * d_scale_; }

  const float* s_;
  const float* d_;
  float* x_;
  float s_scale_;
  float d_scale_;
  size_t next_ = 0;
};

void nothing(size_t) {}

}  // namespace

void cdf53_forward(std::span<float> x, std::span<float> d) {
  lift_in_blocks<2>(x, 1, {-0.5f, 0.25f}, nothing, Deinterleave(x, d, 1.0f, 1.0f));
}

void cdf97_forward(std::span<float> x, std::span<float> d) {
  lift_in_blocks<4>(x, 1, {kCdf97Alpha, kCdf97Beta, kCdf97Gamma, kCdf97Delta}, nothing,
                    Deinterleave(x, d, kCdf97Scale, kCdf97InverseScale));
}

void cdf53_inverse(std::span<const float> s, std::span<const float> d, std::span<float> x) {
  lift_in_blocks<2>(x, 0, {-0.25f, 0.5f}, Interleave(s, d, 1.0f, 1.0f, x), nothing);
}

void cdf97_inverse(std::span<const float> s, std::span<const float> d, std::span<float> x) {
  lift_in_blocks<4>(x, 0, {-kCdf97Delta, -kCdf97Gamma, -kCdf97Beta, -kCdf97Alpha},
                    Interleave(s, d, kCdf97InverseScale, kCdf97Scale, x), nothing);
}

}  // namespace tidewell::wavelet
