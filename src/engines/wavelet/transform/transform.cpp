#include <algorithm>
#include <cstddef>
#include <string>

#include "src/engines/wavelet/transform/buffer.hpp"
#include "src/engines/wavelet/transform/filter_bank.hpp"
#include "src/engines/wavelet/transform/lifting.hpp"
#include "src/engines/wavelet/transform/wavelet.hpp"

namespace tidewell::wavelet {

namespace {

bool is_filter_bank(Family family) { return family == Family::Db4 || family == Family::Sym4; }

const FilterTaps& taps_of(Family family) {
  return family == Family::Db4 ? daubechies4_taps() : symlet4_taps();
}

std::unexpected<Error> too_small() {
  return failure(Fault::InvalidSetting, "Buffer was too small for provided level");
}

// The text names the required length first, in the slot that reads "Approximate size": the
// library's own wording, which callers see and match; leave it be.
std::unexpected<Error> size_mismatch(size_t required, size_t given) {
  return failure(Fault::InvalidSetting, "Approximate size " + std::to_string(required) +
                                            " does not match required size " + std::to_string(given));
}

void forward_level(Family family, std::span<float> x, std::span<float> detail) {
  switch (family) {
    case Family::Cdf53:
      cdf53_forward(x, detail);
      break;
    case Family::Cdf97:
      cdf97_forward(x, detail);
      break;
    case Family::Db4:
    case Family::Sym4:
      filter_bank_forward(taps_of(family), x, detail);
      break;
  }
}

// The output length of one inverse level, or the failure text its lengths give. The lengths may
// come from a header that lies, so they are checked before any data is touched.
Result<size_t> inverse_length(Family family, size_t approx, size_t detail) {
  if (is_filter_bank(family)) {
    if (approx != detail) return size_mismatch(detail, approx);
    // Fewer than 7 coefficients cannot have come from an input of at least 8 samples.
    if (approx < 7) return too_small();
    return 2 * approx - 6;
  }
  const size_t m = approx + detail;
  const size_t required = m / 2 + m % 2;
  if (approx != required) return size_mismatch(required, approx);
  if (m < Transform(family).min_level_input()) return too_small();
  return m;
}

void inverse_level(Family family, std::span<float> approx, std::span<float> detail, std::span<float> x) {
  switch (family) {
    case Family::Cdf53:
      cdf53_inverse(approx, detail, x);
      break;
    case Family::Cdf97:
      cdf97_inverse(approx, detail, x);
      break;
    case Family::Db4:
    case Family::Sym4:
      filter_bank_inverse(taps_of(family), approx, detail, x);
      break;
  }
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
    const size_t both = m / 2 + 3 + m % 2;  // floor((m + 7) / 2)
    return {both, both};
  }
  return {m / 2 + m % 2, m / 2};
}

size_t Transform::packed_length(size_t m, size_t levels) const {
  size_t length = 0;
  for (size_t level = 0; level < levels; ++level) {
    const BandLengths lengths = band_lengths(m);
    length += lengths.detail;
    m = lengths.approx;
  }
  return length + m;
}

Result<void> Transform::check_level_input(size_t m, size_t levels) const {
  if (m >= min_level_input()) return {};
  if (is_filter_bank(family_) && levels == 1) {
    return failure(Fault::InvalidSetting,
                   "Input size " + std::to_string(m) + " can't be less than " + std::to_string(min_level_input()));
  }
  return too_small();
}

Result<void> Transform::forward_packed(std::span<float> packed, size_t m, size_t levels,
                                       std::span<float> scratch) const {
  // Level k's detail goes where the packed layout keeps it, behind everything the deeper levels
  // will write; that place starts at or after the end of level k's approximation, so the level
  // can write its approximation over its input and then move its detail there.
  size_t end = packed.size();
  for (size_t level = 1; level <= levels; ++level) {
    if (auto checked = check_level_input(m, levels); !checked) return checked;
    const BandLengths lengths = band_lengths(m);
    const std::span<float> detail = scratch.first(lengths.detail);
    forward_level(family_, packed.first(m), detail);
    end -= lengths.detail;
    std::copy(detail.begin(), detail.end(), packed.begin() + static_cast<ptrdiff_t>(end));
    m = lengths.approx;
  }
  return {};
}

Result<std::vector<Level>> Transform::forward(std::span<const float> signal, size_t levels) const {
  auto work = allocate_floats(signal.size());
  if (!work) return std::unexpected(work.error());
  auto scratch = allocate_floats(band_lengths(signal.size()).detail);
  if (!scratch) return std::unexpected(scratch.error());
  std::copy(signal.begin(), signal.end(), work->begin());
  std::vector<Level> list;
  size_t m = signal.size();
  for (size_t level = 1; level <= levels; ++level) {
    if (auto checked = check_level_input(m, levels); !checked) return std::unexpected(checked.error());
    const BandLengths lengths = band_lengths(m);
    forward_level(family_, std::span(*work).first(m), std::span(*scratch).first(lengths.detail));
    Level next{std::vector<float>(work->begin(), work->begin() + static_cast<ptrdiff_t>(lengths.approx)),
               std::vector<float>(scratch->begin(), scratch->begin() + static_cast<ptrdiff_t>(lengths.detail))};
    if (auto appended = append(list, std::move(next)); !appended) return std::unexpected(appended.error());
    m = lengths.approx;
  }
  return list;
}

Result<std::span<float>> Transform::inverse(std::span<float> approx, std::span<const std::span<float>> details,
                                            InverseBuffers& buffers) const {
  // Every level's lengths are checked, from level L down, before anything is computed; level k
  // writes into `output` when k is odd and into `scratch` when it is even, so that each level
  // reads the other buffer and level 1 ends in `output`.
  const auto input_length = [&](size_t k, size_t current) {
    // A filter-bank level with an odd input hands the next one a single extra value.
    const bool cut = is_filter_bank(family_) && k + 1 < details.size() && current > details[k].size();
    return cut ? details[k].size() : current;
  };
  size_t current = approx.size();
  size_t output_length = current;
  size_t scratch_length = 0;
  for (size_t k = details.size(); k-- > 0;) {
    auto length = inverse_length(family_, input_length(k, current), details[k].size());
    if (!length) return std::unexpected(length.error());
    current = *length;
    size_t& longest = k % 2 == 0 ? output_length : scratch_length;
    longest = std::max(longest, current);
  }
  if (auto grown = resize_floats(buffers.output, output_length); !grown) return std::unexpected(grown.error());
  if (auto grown = resize_floats(buffers.scratch, scratch_length); !grown) return std::unexpected(grown.error());
  if (details.empty()) {
    std::copy(approx.begin(), approx.end(), buffers.output.begin());
    return std::span<float>(buffers.output);
  }
  std::span<float> input = approx;
  std::span<float> result;
  for (size_t k = details.size(); k-- > 0;) {
    input = input.first(input_length(k, input.size()));
    FloatBuffer& into = k % 2 == 0 ? buffers.output : buffers.scratch;
    result = std::span<float>(into).first(*inverse_length(family_, input.size(), details[k].size()));
    inverse_level(family_, input, details[k], result);
    input = result;
  }
  return result;
}

Result<FloatBuffer> Transform::inverse(std::span<const float> approx,
                                       std::span<const std::span<const float>> details) const {
  // Copies to work in, since the inverse uses its bands as working space.
  std::vector<float> approx_copy(approx.begin(), approx.end());
  std::vector<std::vector<float>> detail_copies;
  for (const auto detail : details) detail_copies.emplace_back(detail.begin(), detail.end());
  const std::vector<std::span<float>> detail_spans(detail_copies.begin(), detail_copies.end());
  InverseBuffers buffers;
  auto result = inverse(approx_copy, detail_spans, buffers);
  if (!result) return std::unexpected(result.error());
  buffers.output.resize(result->size());
  return std::move(buffers.output);
}

}  // namespace tidewell::wavelet
