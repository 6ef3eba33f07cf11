/*
 * Runs multi-level wavelet transforms, choosing by family between the lifting routines for CDF 5/3
 * and 9/7 and the filter bank for Daubechies 4 and Symlet 4. The forward pass feeds each level's
 * approximation into the next level and collects the levels in order. The inverse pass starts from
 * the deepest approximation and walks the detail bands from last to first, and each reconstruction
 * becomes the approximation for the level above. Bands and outputs are allocated through
 * allocate_floats, and allocation and length failures come back as Result error texts.
 */
#include <algorithm>

#include "wavelet/buffer.hpp"
#include "wavelet/filter_bank.hpp"
#include "wavelet/lifting.hpp"
#include "wavelet/wavelet.hpp"

namespace tidewell::wavelet {

namespace {

bool is_filter_bank(Family family) { return family == Family::Db4 || family == Family::Sym4; }

const FilterTaps& taps_of(Family family) {
  return family == Family::Db4 ? daubechies4_taps() : symlet4_taps();
}

constexpr char kTooSmall[] = "Buffer was too small for provided level";

// The text names the required length first, in the slot that reads "Approximate size": the
// library's own wording, which callers see and match; leave it be.
std::string size_mismatch(size_t required, size_t given) {
  return "Approximate size " + std::to_string(required) + " does not match required size " +
         std::to_string(given);
}

// Both bands are allocated before any filtering, so a failed allocation returns before the input
// is read.
Result<Level> forward_level(Family family, BandLengths lengths, std::span<const float> input) {
  auto approx = allocate_floats(lengths.approx);
  if (!approx) return std::unexpected(approx.error());
  auto detail = allocate_floats(lengths.detail);
  if (!detail) return std::unexpected(detail.error());
  switch (family) {
    case Family::Cdf53:
      cdf53_forward(input, *approx, *detail);
      break;
    case Family::Cdf97:
      cdf97_forward(input, *approx, *detail);
      break;
    case Family::Db4:
    case Family::Sym4:
      filter_bank_forward(taps_of(family), input, *approx, *detail);
      break;
  }
  return Level{std::move(*approx), std::move(*detail)};
}

// The lengths may come from a header that lies, so they are checked before any data is touched.
Result<std::vector<float>> inverse_level(Family family, std::span<const float> approx,
                                         std::span<const float> detail) {
  if (is_filter_bank(family)) {
    if (approx.size() != detail.size()) {
      return std::unexpected(size_mismatch(detail.size(), approx.size()));
    }
    // Fewer than 7 coefficients cannot have come from an input of at least 8 samples.
    if (approx.size() < 7) return std::unexpected(kTooSmall);
    // The output length 2n - 6 undoes band_lengths for even inputs: 7 coefficients per band give 8
    // samples.
    auto x = allocate_floats(2 * approx.size() - 6);
    if (x) filter_bank_inverse(taps_of(family), approx, detail, *x);
    return x;
  }
  const size_t m = approx.size() + detail.size();
  // The approximation must hold the rounded-up half of the total: bands of 5 and 4 give m = 9 and
  // pass, while 4 and 5 do not.
  const size_t required = m / 2 + m % 2;
  if (approx.size() != required) return std::unexpected(size_mismatch(required, approx.size()));
  if (m < Transform(family).min_level_input()) return std::unexpected(kTooSmall);
  auto x = allocate_floats(m);
  if (!x) return x;
  if (family == Family::Cdf53) {
    cdf53_inverse(approx, detail, *x);
  } else {
    cdf97_inverse(approx, detail, *x);
  }
  return x;
}

}  // namespace

size_t Transform::filter_length() const {
  if (is_filter_bank(family_)) return 8;
  return family_ == Family::Cdf53 ? 6 : 10;
}

size_t Transform::min_level_input() const {
  if (is_filter_bank(family_)) return 8;
  return family_ == Family::Cdf53 ? 3 : 4;
}

BandLengths Transform::band_lengths(size_t m) const {
  // Written so that no length near the top of size_t wraps.
  if (is_filter_bank(family_)) {
    // For example, m = 8 gives 7 per band and m = 9 gives 8.
    const size_t both = m / 2 + 3 + m % 2;  // floor((m + 7) / 2)
    return {both, both};
  }
  // Lifting splits m into ceil(m/2) approximation and floor(m/2) detail values, so 9 becomes 5 and
  // 4.
  return {m / 2 + m % 2, m / 2};
}

Result<std::vector<Level>> Transform::forward(std::span<const float> signal,
                                              size_t levels) const {
  std::vector<Level> list;
  std::span<const float> input = signal;
  for (size_t level = 1; level <= levels; ++level) {
    // Only a filter-bank family asked for a single level reports the actual input length; every
    // other short input, later levels included, returns kTooSmall.
    if (input.size() < min_level_input()) {
      if (is_filter_bank(family_) && levels == 1) {
        return std::unexpected("Input size " + std::to_string(input.size()) +
                               " can't be less than " + std::to_string(min_level_input()));
      }
      return std::unexpected(kTooSmall);
    }
    auto next = forward_level(family_, band_lengths(input.size()), input);
    if (!next) return std::unexpected(next.error());
    if (auto appended = append(list, std::move(*next)); !appended) {
      return std::unexpected(appended.error());
    }
    // The next level reads the approximation just stored in the list; the span is taken after
    // append, which may move the list's elements.
    input = list.back().approx;
  }
  return list;
}

Result<std::vector<float>> Transform::inverse(
    std::span<const float> approx, std::span<const std::span<const float>> details) const {
  // With no detail bands, the result is a fresh copy of approx.
  if (details.empty()) {
    auto copy = allocate_floats(approx.size());
    if (copy) std::copy(approx.begin(), approx.end(), copy->begin());
    return copy;
  }
  std::vector<float> result;
  std::span<const float> current = approx;
  // k runs from the deepest level down to level 1.
  for (size_t k = details.size(); k-- > 0;) {
    // A filter-bank level with an odd input hands the next one a single extra value.
    if (is_filter_bank(family_) && k + 1 < details.size() && current.size() > details[k].size()) {
      current = current.first(details[k].size());
    }
    auto output = inverse_level(family_, current, details[k]);
    if (!output) return std::unexpected(output.error());
    result = std::move(*output);
    // current views the previous result until inverse_level has built the new buffer, and only
    // then is the old buffer replaced.
    current = result;
  }
  return result;
}

}  // namespace tidewell::wavelet
