#include "src/engines/wavelet/write/prepare.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "src/engines/wavelet/buffer/write/compressor.hpp"
#include "src/common/byte_io.hpp"
#include "src/engines/wavelet/target/target_search.hpp"

namespace tidewell::wavelet {
namespace {

// An ordinary chunk's range is at least this: far above the buffer's flat rule (a range of 1e-5).
constexpr double kMinRange = 0x1p-12;
// And its magnitude at most this: far inside float32, whose range the buffer's arithmetic must
// not overflow.
constexpr double kMaxMagnitude = 0x1p64;
// A chunk whose samples float32 cannot hold is coded around an offset once its magnitude is this
// many times its range: float32's rounding of the magnitude then reaches the finest coding step.
constexpr double kMaxMagnitudeOverRange = 0x1p8;

// Replaces each gap of `x` by the straight line between the samples on either side of it (the
// one neighbour's value at either end of the chunk, zero when the chunk has no other sample), so
// that it costs almost nothing and causes no ringing.
void fill_gaps(std::span<const GapRun> runs, std::span<float> x) {
  const size_t n = x.size();
  for (size_t r = 0; r < runs.size(); ++r) {
    const size_t start = runs[r].start;
    size_t end = start + runs[r].length;
    // Runs of different kinds may touch; fill them together as one gap.
    size_t last = r;
    while (last + 1 < runs.size() && runs[last + 1].start == end) end += runs[++last].length;
    const bool has_left = start > 0, has_right = end < n;
    const double left = has_left ? x[start - 1] : has_right ? x[end] : 0.0;
    const double right = has_right ? x[end] : left;
    const double span = static_cast<double>(end - start + 1);
    for (size_t k = start; k < end; ++k) {
      x[k] = static_cast<float>(left + (right - left) * (static_cast<double>(k - start + 1) / span));
    }
    r = last;
  }
}

// The samples as the buffer codes them: mapped, narrowed to float32, the gaps filled.
std::vector<float> mapped(const ChunkSamples& chunk, Mapping m) {
  std::vector<float> y(chunk.n);
  // 2^k in two factors, each a double whatever k: (x - c) * a * b differs from the exact product
  // only below the smallest double, far under float32's smallest value.
  const double a = std::ldexp(1.0, m.exponent / 2), b = std::ldexp(1.0, m.exponent - m.exponent / 2);
  with_element(chunk.dtype, [&]<class T>(T) {
    if (m.exponent == 0 && m.offset == 0) {
      for (uint64_t i = 0; i < chunk.n; ++i) y[i] = static_cast<float>(chunk.at<T>(i));
    } else {
      for (uint64_t i = 0; i < chunk.n; ++i) y[i] = static_cast<float>((chunk.at<T>(i) - m.offset) * a * b);
    }
  });
  fill_gaps(chunk.gaps, y);
  return y;
}

Reading reading(const ChunkSamples& chunk, Mapping m) { return {chunk.dtype, m}; }

}  // namespace

Mapping choose_mapping(const ChunkSamples& chunk) {
  const double lo = chunk.lo, hi = chunk.hi;
  if (!(lo <= hi)) return {};  // nothing but gaps
  if (lo == hi) return chunk.float32_exact ? Mapping{} : Mapping{0, lo};
  const double range = hi - lo, magnitude = std::max(std::abs(lo), std::abs(hi));
  const bool offset = !chunk.float32_exact && magnitude > range * kMaxMagnitudeOverRange;
  if (range >= kMinRange && magnitude <= kMaxMagnitude && !offset) return {};
  // A range beyond the largest double is halved before its exponent is taken.
  const int e = std::isfinite(range) ? std::ilogb(range) : std::ilogb(hi / 2 - lo / 2) + 1;
  return {static_cast<int16_t>(std::max(-e, kMinMappingExponent)), offset ? lo / 2 + hi / 2 : 0.0};
}

namespace {

class Prepared final : public PreparedChunk {
 public:
  Prepared(const ChunkSamples& chunk, const ChunkSettings& settings)
      : chunk_(chunk), settings_(settings), mapping_(choose_mapping(chunk)), y_(mapped(chunk, mapping_)) {}

  Outcome<double> estimate() override {
    const Target& target = settings_.target;
    if (target.kind == TargetKind::MaxError && target.value == 0 && chunk_.real > 0 && chunk_.lo < chunk_.hi) {
      return failure(Fault::OutOfReach, "max_error=0 is out of reach for the wavelet engine, which is never lossless");
    }
    auto a = analysed();
    if (!a) return std::unexpected(a.error());
    auto bytes = (*a)->estimate(target);
    if (!bytes) return bytes;
    return kMappingSize + *bytes;
  }

  Outcome<std::vector<uint8_t>> encode() override {
    std::vector<uint8_t> out(kMappingSize);
    store_le16(out.data(), static_cast<uint16_t>(mapping_.exponent));
    const uint64_t offset = std::bit_cast<uint64_t>(mapping_.offset);
    store_le32(out.data() + 2, static_cast<uint32_t>(offset));
    store_le32(out.data() + 6, static_cast<uint32_t>(offset >> 32));
    if (settings_.target.kind == TargetKind::None) {
      auto buffer = compress(y_.data(), y_.size(), settings_.options);
      if (!buffer) return std::unexpected(buffer.error().error());
      out.insert(out.end(), buffer->begin(), buffer->end());
      return out;
    }
    auto a = analysed();
    if (!a) return std::unexpected(a.error());
    auto coded = (*a)->encode(settings_.target, settings_.out_of_reach);
    if (!coded) return std::unexpected(coded.error());
    out.insert(out.end(), coded->buffer.begin(), coded->buffer.end());
    return out;
  }

 private:
  // The forward transform, taken the first time it is asked for.
  Outcome<const Analysed*> analysed() {
    if (!analysed_) {
      reference_ = chunk_.values();
      auto a = Analysed::of(y_, reference_, chunk_.gaps, settings_.options, reading(chunk_, mapping_));
      if (!a) return std::unexpected(a.error());
      analysed_.emplace(std::move(*a));
    }
    return &*analysed_;
  }

  const ChunkSamples& chunk_;
  const ChunkSettings& settings_;
  const Mapping mapping_;
  const std::vector<float> y_;
  std::vector<double> reference_;
  std::optional<Analysed> analysed_;
};

}  // namespace

Outcome<std::unique_ptr<PreparedChunk>> prepare(const ChunkSamples& chunk, const ChunkSettings& settings) {
  return std::make_unique<Prepared>(chunk, settings);
}

}  // namespace tidewell::wavelet
