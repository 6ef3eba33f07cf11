/*
 * Estimate::of profiles a chunk once. It rejects chunks that are too long or hold non-finite
 * floats, then records the lattice spacing, the samples' RMS and, for floats, the rounding
 * resolution and the bit cost of coding their ordered bits. It then fits a linear predictor to
 * each of up to 32 blocks, keeping each 32-sample window's mean absolute residual with the
 * predictor's gain. step_at turns a bound into a quantiser step. bytes and rms_error evaluate the
 * stored profile at that step, so they read only fields that of has filled.
 */
#include "src/engines/predictive/write/estimate.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

#include "src/common/out_of_memory.hpp"
#include "src/engines/predictive/format.hpp"
#include "src/engines/predictive/model.hpp"
#include "src/engines/predictive/write/lattice.hpp"
#include "src/engines/predictive/write/lpc.hpp"
#include "src/engines/predictive/write/mapping_choice.hpp"

namespace tidewell::predictive {

namespace {

constexpr size_t kWindow = 32;
constexpr size_t kBlock = 1024;
constexpr size_t kBlocks = 32;  // profiled, spread over a long chunk
constexpr double kHeaderBits = 240;  // mapping, widths, scales, lengths, rANS states

// Bits per value of a two-sided geometric distribution (P(k) ~ theta^|k|) of variance v: the
// shape of prediction residuals, and what the coder's adaptive tables approach.
double geometric_bits(double v) {
  // Zero, tiny or NaN variance costs nothing; this also keeps the division below away from zero.
  if (!(v > 1e-9)) return 0;
  // v = 2 theta / (1 - theta)^2
  const double theta = ((v + 1) - std::sqrt(2 * v + 1)) / v;
  if (!(theta > 0)) return 0;
  return -std::log2((1 - theta) / (1 + theta)) - (2 * theta / (1 - theta * theta)) * std::log2(theta);
}

// Sums of squares and products overflow near the ends of the double range: the statistics are
// taken of the samples times 2^k, which brings the largest near 1 exactly, and scaled back.
template <class T>
double rms_of(const T* x, size_t n, double scale) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += (static_cast<double>(x[i]) * scale) * (static_cast<double>(x[i]) * scale);
  // With n == 0 the division by n is skipped.
  return n == 0 ? 0 : std::sqrt(sum / static_cast<double>(n)) / scale;
}

// Where the profiled blocks start.
std::vector<size_t> block_starts(size_t n) {
  // A short chunk is profiled whole, as one block from 0.
  if (n <= kBlock * kBlocks) return {0};
  std::vector<size_t> starts;
  // The first block starts at 0 and the last at n - kBlock. For example, with n = 100000 the last
  // start is 98976.
  for (size_t b = 0; b < kBlocks; ++b) starts.push_back(b * (n - kBlock) / (kBlocks - 1));
  return starts;
}

}  // namespace

std::expected<Estimate, EncodeError> Estimate::of(const void* samples, SampleType type, size_t n) {
  // The length is checked before anything is allocated.
  if (n > kMaxSamples) return std::unexpected(EncodeError::TooLong);
  return catch_out_of_memory(EncodeError::OutOfMemory, [&]() -> std::expected<Estimate, EncodeError> {
    Estimate e;
    e.type_ = type;
    e.n_ = n;
    auto profile = [&]<class T>(const T* x) -> bool {
      double scale = 1;
      if constexpr (!std::is_floating_point_v<T>) {
        if (const auto lattice = find_lattice(x, n)) e.spacing_ = lattice->spacing;
      } else {
        for (size_t i = 0; i < n; ++i) {
          // A single NaN or infinity fails the whole profile, which of reports as NonFinite.
          if (!std::isfinite(x[i])) return false;
        }
        if (const auto lattice = find_lattice(x, n)) e.spacing_ = lattice->spacing;
        double largest = 0;
        for (size_t i = 0; i < n; ++i) largest = std::max(largest, std::fabs(static_cast<double>(x[i])));
        // For example, largest = 3000 gives ilogb 11 and scale 2^-11, so the largest scaled value
        // is about 1.46.
        if (largest > 0) scale = std::ldexp(1.0, -std::ilogb(largest));
        const auto top = static_cast<T>(std::min<double>(largest, std::numeric_limits<T>::max()));
        // The resolution is twice the type's spacing at the top magnitude. For a float at 1.0 that
        // is 2^-22.
        e.resolution_ = 2 * (static_cast<double>(std::nextafter(top, std::numeric_limits<T>::infinity())) - static_cast<double>(top));
        // The floats' bits, ordered as integers: about half a bit over the bit length of their
        // first differences.
        const Mapping bits{Representation::OrderedBits, 1, 0};
        const size_t count = std::min<size_t>(n, 8192);
        double sum = 0;
        for (size_t i = 1; i < count; ++i) {
          sum += std::bit_width(zigzag(static_cast<int64_t>(static_cast<uint64_t>(value_of(bits, x[i])) -
                                                             static_cast<uint64_t>(value_of(bits, x[i - 1])))));
        }
        // With fewer than two samples, each costs the type's full width.
        e.bits_of_floats_ = count > 1 ? sum / static_cast<double>(count - 1) + 0.5 : 8 * sizeof(T);
      }
      e.rms_ = rms_of(x, n, scale);
      std::vector<double> xd(kMaxOrder + std::min(n, kBlocks * kBlock)), scratch(xd.size());
      double side = 0;
      const auto starts = block_starts(n);
      for (const size_t start : starts) {
        // A short chunk is one block of all n samples. A long one has blocks of exactly kBlock,
        // since every start is at most n - kBlock.
        const size_t count = std::min(n - start, std::max(kBlock, n <= kBlock * kBlocks ? n : kBlock));
        for (size_t i = 0; i < count; ++i) xd[i] = static_cast<double>(x[start + i]) * scale;
        std::array<double, kMaxOrder> c{};
        // Below 16 samples the order is 0, so the prediction is 0 and each residual is the sample
        // itself.
        const uint32_t order = count >= 16 ? linear_coefficients(xd.data(), count, kMaxOrder, scratch.data(), c) : 0;
        double gain = 1;
        for (uint32_t j = 0; j < order; ++j) gain += c[j] * c[j];
        side += kOrderBits + (order == 0 ? 0 : kPrecisionBits + kShiftBits + 14.0 * order);
        // Windows start at `order` so that xd[t - j] never reads before the block; a partial tail
        // window is dropped.
        for (size_t w = order; w + kWindow <= count; w += kWindow) {
          double sum = 0;
          for (size_t t = w; t < w + kWindow; ++t) {
            double p = 0;
            for (uint32_t j = 1; j <= order; ++j) p += c[j - 1] * xd[t - j];
            sum += std::fabs(xd[t] - p);
          }
          e.windows_.push_back({sum / kWindow / scale, gain});
          e.profiled_ += kWindow;
        }
      }
      e.side_bits_ = side / static_cast<double>(starts.size());
      return true;
    };
    // A false result means a non-finite float was found.
    const bool finite = with_sample_type(type, [&]<class T>(std::type_identity<T>) { return profile(static_cast<const T*>(samples)); });
    if (!finite) return std::unexpected(EncodeError::NonFinite);
    return e;
  });
}

// As choose_mapping decides, without the samples.
Estimate::Step Estimate::step_at(double max_error) const {
  if (!is_float(type_)) {
    // An integer bound becomes whole counts. For example, 2.7 gives h = 2 and step 5, and any
    // bound below 1 gives step 1, lossless.
    const double h = std::floor(std::min(max_error, 0x1p40));
    if (spacing_ > 1) {
      const double k = 2 * std::floor(std::min(max_error / spacing_, 0x1p40)) + 1;
      // The lattice step is used only when it is at least as wide. For example, spacing 4 and
      // bound 9 give 5 × 4 = 20 ≥ 19.
      if (k * spacing_ >= 2 * h + 1) return {k * spacing_, k == 1};
    }
    return {2 * h + 1, h == 0};
  }
  const double bound = max_error - resolution_;
  // When rounding uses up the bound, the step is the lattice spacing, or 0 without a lattice,
  // meaning the floats' own bits.
  if (max_error == 0 || !(bound > 0)) return {spacing_, true};
  if (spacing_ > 0 && bound < 64 * spacing_) {
    const double step = 2 * std::floor(bound / spacing_) + 1;
    if (step * spacing_ >= 2 * bound) return {step * spacing_, step == 1};
  }
  return {std::min(2 * bound, std::numeric_limits<double>::max()), false};
}

double Estimate::bytes(double max_error) const {
  if (n_ == 0) return 16;
  const Step s = step_at(max_error);
  // Lossless floats code as their bits where that beats their lattice.
  const double as_floats = is_float(type_) && s.lossless ? static_cast<double>(n_) * bits_of_floats_ : INFINITY;
  double bits;
  if (s.step == 0) {
    bits = as_floats;
  } else {
    double sum = 0;
    for (const Window& w : windows_) {
      const double scaled = w.magnitude / s.step;
      // A two-sided geometric of mean magnitude m has a variance of about 2m²; lossy steps add
      // uniform noise of gain/12 step².
      sum += kWindow * geometric_bits(2 * scaled * scaled + (s.lossless ? 0 : w.gain / 12));
    }
    bits = profiled_ == 0 ? 0 : sum * static_cast<double>(n_) / static_cast<double>(profiled_);
    // Side bits are charged once per 4096 samples, and at least once.
    bits += side_bits_ * static_cast<double>(n_ / 4096 + 1);
    bits = std::min(bits, as_floats);
  }
  return (bits + kHeaderBits) / 8;
}

double Estimate::rms_error(double max_error) const {
  const Step s = step_at(max_error);
  if (s.lossless) return 0;
  // An odd integer step of s counts spreads the error over s values; a real step, uniformly.
  const double spacing = is_float(type_) ? (spacing_ > 0 && s.step < 64 * spacing_ ? spacing_ : 0) : std::max(spacing_, 1.0);
  const double counts = spacing > 0 ? s.step / spacing : 0;
  // For example, a step of 5 counts at spacing 1 gives sqrt(24 / 12) ≈ 1.41, and a real step D
  // gives D / sqrt 12.
  const double uniform = counts > 0 ? spacing * std::sqrt((counts * counts - 1) / 12) : s.step / std::sqrt(12.0);
  // The reported error never exceeds the samples' own RMS.
  return std::min(uniform, rms_);
}

}  // namespace tidewell::predictive
