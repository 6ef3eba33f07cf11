#include "src/engines/predictive/write/prepare.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "src/chunk/element.hpp"
#include "src/engines/predictive/read/section.hpp"
#include "src/chunk/samples.hpp"
#include "src/engines/predictive/read/decode.hpp"
#include "src/engines/predictive/write/encode.hpp"
#include "src/engines/predictive/write/estimate.hpp"

namespace tidewell::predictive {
namespace {

// Codings tried for an RMS, SNR or size target before the search settles.
constexpr int kMaxCodings = 4;
// The estimate is aimed this far inside an error target, so that the first coding usually meets it.
constexpr double kAimError = 0.97;
// The fewest bytes a size target grants a chunk, as the wavelet engine's search grants its payload.
constexpr double kMinBudget = 16;

// The chunk's samples, contiguous, in their own type; each gap takes the value of the sample
// before it (after it at the start, zero in a chunk of nothing but gaps).
struct Held {
  predictive::SampleType type;
  std::vector<uint8_t> bytes;
  uint64_t n;
};

Held held(const ChunkSamples& chunk) {
  const size_t size = with_element(chunk.dtype, []<class T>(T) { return sizeof(T); });
  Held h{sample_type(chunk.dtype), std::vector<uint8_t>(chunk.n * size), chunk.n};
  with_element(chunk.dtype, [&]<class T>(T) {
    T* const x = reinterpret_cast<T*>(h.bytes.data());
    for (uint64_t i = 0; i < chunk.n; ++i) x[i] = chunk.at<T>(i);
    if (chunk.gaps.empty()) return;
    std::optional<T> before;
    for (size_t r = 0; r < chunk.gaps.size(); ++r) {
      const GapRun& g = chunk.gaps[r];
      if (g.start > 0) before = x[g.start - 1];
      if (!before) {
        // A chunk that starts with a gap takes the first real sample after it.
        uint64_t next = g.start + g.length;
        for (size_t k = r + 1; k < chunk.gaps.size() && chunk.gaps[k].start == next; ++k) next += chunk.gaps[k].length;
        before = next < chunk.n ? x[next] : T{0};
      }
      std::fill(x + g.start, x + g.start + g.length, *before);
    }
  });
  return h;
}

Error coding_error(predictive::EncodeError e) {
  switch (e) {
    case predictive::EncodeError::OutOfMemory:
      return {Fault::OutOfMemory, "out of memory"};
    case predictive::EncodeError::TooLong:
      return {Fault::InvalidSetting, "a chunk of more samples than the predictive engine takes"};
    case predictive::EncodeError::InvalidBound:
      return {Fault::InvalidSetting, "a bound that is negative or not a number"};
    case predictive::EncodeError::NonFinite:
      break;
  }
  return {Fault::Internal, "a non-finite sample reached the predictive engine"};
}

Outcome<std::vector<uint8_t>> encode_at(const Held& h, double bound) {
  auto stream = predictive::encode(h.bytes.data(), h.type, h.n, bound);
  if (!stream) return std::unexpected(coding_error(stream.error()));
  return std::move(*stream);
}

// The real samples' RMS deviation from their mean: what an SNR is measured against.
double signal_rms(const ChunkSamples& chunk, const Held& h) {
  return with_element(chunk.dtype, [&]<class T>(T) {
    const T* x = reinterpret_cast<const T*>(h.bytes.data());
    double sum = 0, sum_sq = 0;
    for_each_real(h.n, chunk.gaps, [&](uint64_t i) { sum += static_cast<double>(x[i]); });
    const double mean = sum / static_cast<double>(std::max<uint64_t>(chunk.real, 1));
    for_each_real(h.n, chunk.gaps, [&](uint64_t i) {
      const double d = static_cast<double>(x[i]) - mean;
      sum_sq += d * d;
    });
    return std::sqrt(sum_sq / static_cast<double>(std::max<uint64_t>(chunk.real, 1)));
  });
}

// The RMS error of a stream on the real samples, as a reader decodes it.
Outcome<double> rms_error(const ChunkSamples& chunk, const Held& h, std::span<const uint8_t> stream) {
  std::vector<uint8_t> decoded(h.bytes.size());
  if (!predictive::decode(stream, h.type, h.n, decoded.data())) {
    return failure(Fault::Internal, "the predictive engine could not read its own stream");
  }
  return with_element(chunk.dtype, [&]<class T>(T) {
    const T* x = reinterpret_cast<const T*>(h.bytes.data());
    const T* y = reinterpret_cast<const T*>(decoded.data());
    double sum_sq = 0;
    for_each_real(h.n, chunk.gaps, [&](uint64_t i) {
      const double d = static_cast<double>(y[i]) - static_cast<double>(x[i]);
      sum_sq += d * d;
    });
    return std::sqrt(sum_sq / static_cast<double>(std::max<uint64_t>(chunk.real, 1)));
  });
}

// The RMS error a target allows (SNR targets against the real samples' own RMS); 0 asks for no
// loss at all, as a constant chunk under an SNR target does.
double error_allowed(const ChunkSamples& chunk, const Held& h, const Target& target) {
  if (target.kind == TargetKind::RmsError) return target.value;
  return signal_rms(chunk, h) * std::pow(10.0, -target.value / 20);
}

// The largest bound whose estimated RMS error is within `limit`. Any bound up to the limit
// itself meets it by construction (no error exceeds the bound); the estimate reaches past it.
double bound_for_error(const predictive::Estimate& estimate, double limit) {
  double lo = limit, hi = 4 * limit;
  if (!(estimate.rms_error(lo) <= kAimError * limit)) return lo;
  for (int k = 0; k < 40; ++k) {
    const double mid = std::sqrt(lo * hi);
    (estimate.rms_error(mid) <= kAimError * limit ? lo : hi) = mid;
  }
  return lo;
}

double size_budget(const ChunkSamples& chunk, const Target& target) {
  return std::max(kMinBudget, target.value * static_cast<double>(chunk.real) / 8);
}

// The smallest bound whose estimated size is within `budget` (0, lossless, when that fits).
double bound_for_size(const predictive::Estimate& estimate, const ChunkSamples& chunk, double budget) {
  if (estimate.bytes(0) <= budget) return 0;
  const double range = chunk.hi > chunk.lo ? chunk.hi - chunk.lo : 1;
  double lo = range * 0x1p-60, hi = range;
  if (estimate.bytes(hi) > budget) return hi;
  for (int k = 0; k < 60; ++k) {
    const double mid = std::sqrt(lo * hi);
    (estimate.bytes(mid) <= budget ? hi : lo) = mid;
  }
  return hi;
}

Outcome<std::vector<uint8_t>> to_error_target(const ChunkSamples& chunk, const Held& h, const Target& target,
                                              const predictive::Estimate& estimate) {
  const double limit = error_allowed(chunk, h, target);
  double bound = bound_for_error(estimate, limit);
  for (int k = 0; k < kMaxCodings && bound > limit; ++k) {
    auto stream = encode_at(h, bound);
    if (!stream) return stream;
    auto error = rms_error(chunk, h, *stream);
    if (!error) return std::unexpected(error.error());
    if (*error <= limit) return stream;
    bound = std::max(limit, bound * kAimError * limit / *error);
  }
  return encode_at(h, limit);
}

Outcome<std::vector<uint8_t>> to_size_target(const ChunkSamples& chunk, const Held& h, const Target& target,
                                            OutOfReach reach, const predictive::Estimate& estimate) {
  const double budget = size_budget(chunk, target);
  double bound = bound_for_size(estimate, chunk, budget);
  std::optional<std::vector<uint8_t>> fitting, smallest;
  for (int k = 0; k < kMaxCodings; ++k) {
    auto stream = encode_at(h, bound);
    if (!stream) return stream;
    const double bits_over = 8 * (static_cast<double>(stream->size()) - budget) / static_cast<double>(h.n);
    const bool fits = static_cast<double>(stream->size()) <= budget;
    if (fits && (!fitting || stream->size() > fitting->size())) fitting = *stream;
    if (!smallest || stream->size() < smallest->size()) smallest = std::move(*stream);
    // Within a twentieth of the budget, or lossless and fitting: nothing better to find.
    if (fits && (bound == 0 || bits_over > -0.05 * target.value)) break;
    // Each doubling of the bound saves about a bit a sample.
    const double next = (bound == 0 ? std::max(estimate.rms_error(0), 1e-300) : bound) * std::exp2(bits_over + 0.02);
    if (!(next > 0) || next == bound) break;
    bound = next;
  }
  if (fitting) return std::move(*fitting);
  if (reach == OutOfReach::Closest) return std::move(*smallest);
  return failure(Fault::OutOfReach, "bits_per_sample=" + std::to_string(target.value) +
                                        " is out of reach for this chunk: its smallest coding takes " +
                                        std::to_string(8.0 * static_cast<double>(smallest->size()) /
                                                       static_cast<double>(std::max<uint64_t>(chunk.real, 1))) +
                                        " bits a sample");
}

class Prepared final : public PreparedChunk {
 public:
  Prepared(const ChunkSamples& chunk, const ChunkSettings& settings) : chunk_(chunk), settings_(settings), h_(held(chunk)) {}

  Outcome<double> estimate() override {
    const Target& target = settings_.target;
    if (target.kind == TargetKind::RmsError || target.kind == TargetKind::SnrDb) {
      const double limit = error_allowed(chunk_, h_, target);
      if (!(limit > 0)) return bytes_at(0);
      auto e = profile();
      if (!e) return std::unexpected(e.error());
      return (*e)->bytes(bound_for_error(**e, limit));
    }
    if (target.kind == TargetKind::BitsPerSample) {
      auto lossless = bytes_at(0);
      if (!lossless) return lossless;
      return std::min(*lossless, size_budget(chunk_, target));
    }
    return bytes_at(target.kind == TargetKind::MaxError ? target.value : 0);
  }

  Outcome<std::vector<uint8_t>> encode() override {
    const Target& target = settings_.target;
    switch (target.kind) {
      case TargetKind::None:
        return encode_at(h_, 0);
      case TargetKind::MaxError:
        return encode_at(h_, target.value);
      case TargetKind::RmsError:
      case TargetKind::SnrDb: {
        if (!(error_allowed(chunk_, h_, target) > 0)) return encode_at(h_, 0);
        auto e = profile();
        if (!e) return std::unexpected(e.error());
        return to_error_target(chunk_, h_, target, **e);
      }
      case TargetKind::BitsPerSample:
        break;
    }
    auto e = profile();
    if (!e) return std::unexpected(e.error());
    return to_size_target(chunk_, h_, target, settings_.out_of_reach, **e);
  }

 private:
  // The engine's profile of the chunk, taken the first time it is asked for.
  Outcome<const predictive::Estimate*> profile() {
    if (!estimate_) {
      auto e = predictive::Estimate::of(h_.bytes.data(), h_.type, h_.n);
      if (!e) return std::unexpected(coding_error(e.error()));
      estimate_ = std::move(*e);
    }
    return &*estimate_;
  }

  Outcome<double> bytes_at(double bound) {
    auto e = profile();
    if (!e) return std::unexpected(e.error());
    return (*e)->bytes(bound);
  }

  const ChunkSamples& chunk_;
  const ChunkSettings& settings_;
  const Held h_;
  std::optional<predictive::Estimate> estimate_;
};

}  // namespace

Outcome<std::unique_ptr<PreparedChunk>> prepare(const ChunkSamples& chunk, const ChunkSettings& settings) {
  return std::make_unique<Prepared>(chunk, settings);
}

}  // namespace tidewell::predictive
