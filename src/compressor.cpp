#include "src/compressor.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <string>

#include "src/arans.hpp"
#include "src/cmodel.hpp"
#include "src/deflate.hpp"
#include "src/header.hpp"
#include "src/wavelet_stage.hpp"

namespace tidewell {
namespace {

// Values as they would be typed back in: shortest round-trip form ("1e+40", "nan", "-inf").
std::string float_text(float v) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

struct Normalised {
  std::vector<float> work;
  float min;
  float max;
  float mean;
};

// Non-finite samples are replaced (+inf by 1, -inf and NaN by 0); the rest is scaled into 0..1
// and centred. A signal whose range is at most 1e-5 is flat: all zeros, mean 0.
Result<Normalised> normalise(const float* samples, size_t n) {
  Normalised s{std::vector<float>(n), 0.0f, 0.0f, 0.0f};
  // Independent lanes let the min/max search run several samples per step; the conditioned
  // values are finite, so the order of comparisons cannot change the result.
  constexpr size_t kLanes = 8;
  std::array<float, kLanes> lo, hi;
  lo.fill(std::numeric_limits<float>::infinity());
  hi.fill(-std::numeric_limits<float>::infinity());
  for (size_t i = 0; i < n; ++i) {
    const float v = samples[i];
    const float c = std::isfinite(v) ? v : (v == std::numeric_limits<float>::infinity() ? 1.0f : 0.0f);
    s.work[i] = c;
    lo[i % kLanes] = c < lo[i % kLanes] ? c : lo[i % kLanes];
    hi[i % kLanes] = c > hi[i % kLanes] ? c : hi[i % kLanes];
  }
  s.min = *std::min_element(lo.begin(), lo.end());
  s.max = *std::max_element(hi.begin(), hi.end());
  const float range = s.max - s.min;
  if (!std::isfinite(range)) {
    // The reader refuses non-finite header statistics, so such a buffer could never be decoded.
    return std::unexpected(TidewellError::unsupported_configuration(
        "Signal range from " + float_text(s.min) + " to " + float_text(s.max) + " overflows float32"));
  }
  if (range > std::bit_cast<float>(0x3727C5ACu)) {
    const float r = 1.0f / range;
    float sum = 0.0f;  // one accumulator in index order, so the mean is reproducible bit for bit
    for (float& x : s.work) {
      x = (x - s.min) * r;
      sum += x;
    }
    s.mean = sum / static_cast<float>(n);
    for (float& x : s.work) x -= s.mean;
  } else {
    std::fill(s.work.begin(), s.work.end(), 0.0f);
  }
  return s;
}

// Coders 0 and 1 code the approximation band followed by the detail bands as little-endian
// 16-bit pairs; the approximation band is grown once to hold them all.
Result<std::vector<int16_t>> concatenate(std::vector<std::vector<int16_t>>& bands, size_t detail_count) {
  std::vector<int16_t> all = std::move(bands.front());
  try {
    all.reserve(all.size() + detail_count);
  } catch (const std::bad_alloc&) {
    return std::unexpected(TidewellError::out_of_memory(detail_count));
  } catch (const std::length_error&) {
    return std::unexpected(TidewellError::out_of_memory(detail_count));
  }
  for (size_t b = 1; b < bands.size(); ++b) all.insert(all.end(), bands[b].begin(), bands[b].end());
  return all;
}

std::span<const uint8_t> as_le_bytes(const std::vector<int16_t>& coefficients) {
  static_assert(std::endian::native == std::endian::little, "coefficient bytes are stored little-endian");
  return {reinterpret_cast<const uint8_t*>(coefficients.data()), coefficients.size() * 2};
}

}  // namespace

Result<Analysis> analyse(const float* samples, size_t n, uint8_t method, uint8_t levels) {
  auto normalised = normalise(samples, n);
  if (!normalised) return std::unexpected(normalised.error());
  std::vector<float>& work = normalised->work;

  const wavelet::Transform transform(family_of(method));
  const size_t filter_length = transform.filter_length();
  if (n < filter_length) {
    // Repeat the signal periodically from its start up to the filter length.
    work.resize(filter_length);
    for (size_t i = n; i < filter_length; ++i) work[i] = work[i - n];
  }
  auto level_list = transform.forward(work, levels);
  if (!level_list) return std::unexpected(TidewellError::transform_failed(std::move(level_list.error())));
  return Analysis{std::move(*level_list), normalised->min, normalised->max, normalised->mean};
}

std::vector<std::vector<int16_t>> quantise_bands(const std::vector<wavelet::Level>& levels, float multiplier,
                                                 uint8_t scale, uint8_t cutoff) {
  const uint16_t threshold = dead_zone_threshold(scale, cutoff);
  std::vector<std::vector<int16_t>> bands;
  bands.reserve(levels.size() + 1);
  const auto add_band = [&](std::span<const float> values) {
    bands.emplace_back(values.size());
    quantise(values, multiplier, bands.back().data());
  };
  add_band(levels.back().approx);
  for (const wavelet::Level& level : levels) {
    add_band(level.detail);
    apply_dead_zone(bands.back(), threshold);
  }
  return bands;
}

Result<Coded> entropy_code(std::vector<std::vector<int16_t>> bands, uint8_t coder) {
  if (coder != kDeflate && coder != kArans) {
    const std::vector<std::span<const int16_t>> views(bands.begin(), bands.end());
    return Coded{encode_coeffs(views), kCModel};
  }
  size_t detail_count = 0;
  for (size_t b = 1; b < bands.size(); ++b) detail_count += bands[b].size();
  auto all = concatenate(bands, detail_count);
  if (!all) return std::unexpected(all.error());
  bands = {};
  if (coder == kArans) return Coded{encode_stream(as_le_bytes(*all)), kArans};
  auto deflated = deflate_raw(as_le_bytes(*all));
  if (!deflated) return std::unexpected(TidewellError::deflate_failed(std::move(deflated.error())));
  return Coded{std::move(*deflated), kDeflate};
}

Result<CoreResult> compress_core(const float* samples, size_t n, const CompressionOptions& options,
                                 uint8_t levels) {
  auto analysis = analyse(samples, n, options.method, levels);
  if (!analysis) return std::unexpected(analysis.error());
  const float q = options.quant_multiplier.value_or(default_multiplier(options.scale));
  auto bands = quantise_bands(analysis->levels, q, options.scale, options.cutoff);
  analysis->levels = {};
  auto coded = entropy_code(std::move(bands), options.coder);
  if (!coded) return std::unexpected(coded.error());
  return CoreResult{std::move(coded->payload), analysis->min, analysis->max, analysis->mean,
                    q, options.scale, coded->coder};
}

Result<std::vector<uint8_t>> assemble(const CoreResult& core, uint8_t method, uint8_t levels, size_t n) {
  if (core.payload.size() > std::numeric_limits<uint32_t>::max()) {
    return std::unexpected(TidewellError::unsupported_configuration(
        "Payload of " + std::to_string(core.payload.size()) + " bytes does not fit a 32-bit payload length"));
  }
  TidewellHeader header;
  header.method_tag = method_tag(method);
  header.levels = levels;
  header.scale = core.scale;
  header.coder = core.coder;
  header.samples = static_cast<uint32_t>(n);
  header.min = core.min;
  header.max = core.max;
  header.mean = core.mean;
  header.payload_len = static_cast<uint32_t>(core.payload.size());
  header.quant_multiplier = core.quant_multiplier;

  std::vector<uint8_t> out(kHeaderSize + core.payload.size());
  const auto header_bytes = header.to_bytes();
  std::copy(header_bytes.begin(), header_bytes.end(), out.begin());
  std::copy(core.payload.begin(), core.payload.end(), out.begin() + kHeaderSize);
  return out;
}

Result<std::vector<uint8_t>> compress(const float* samples, size_t n, const CompressionOptions& options) {
  if (n == 0) return std::unexpected(TidewellError::unsupported_configuration("Can't compress empty data"));
  if (n > kMaxSamples) {
    return std::unexpected(TidewellError::unsupported_configuration(
        "Can't compress data bigger than " + std::to_string(kMaxSamples) + ", but data was " + std::to_string(n)));
  }
  if (options.quant_multiplier && !(std::isfinite(*options.quant_multiplier) && *options.quant_multiplier > 0)) {
    // The reader dequantises with 2^scale instead of such a multiplier, so the buffer would not
    // reproduce the signal.
    return std::unexpected(TidewellError::unsupported_configuration(
        "quant_multiplier must be positive and finite, but it was " + float_text(*options.quant_multiplier)));
  }
  const uint8_t levels = pick_levels(n, options.method);
  auto core = compress_core(samples, n, options, levels);
  if (!core) return std::unexpected(core.error());
  return assemble(*core, options.method, levels, n);
}

}  // namespace tidewell
