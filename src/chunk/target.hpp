// Quality targets: the kinds (the codes the container's header stores), a target, and what a chunk
// does with one it cannot reach.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tidewell {

// The header stores the code, None for none. A new kind is a row here and its measure in each
// engine's target search.
enum class TargetKind : uint8_t { None = 0, MaxError = 1, RmsError = 2, SnrDb = 3, BitsPerSample = 4 };

struct TargetRow {
  TargetKind code;
  std::string_view name;  // as callers give it, a keyword in Python
  std::string_view description;
};

inline constexpr std::array<TargetRow, 4> kTargets{{
    {TargetKind::MaxError, "max_error", "largest absolute error, in the signal's units"},
    {TargetKind::RmsError, "rms_error", "root-mean-square error, in the signal's units"},
    {TargetKind::SnrDb, "snr_db", "signal-to-noise ratio in dB"},
    {TargetKind::BitsPerSample, "bits_per_sample", "coded size of each chunk, in bits per sample"},
}};
inline constexpr uint8_t kLastTargetKind = static_cast<uint8_t>(kTargets.back().code);

// At most one quality goal; `value` is positive and finite, 0 without a goal or for a max_error
// that asks for no loss at all.
struct Target {
  TargetKind kind = TargetKind::None;
  double value = 0;
};

// Whether `target.value` is one its kind takes, as above.
bool target_value_sound(const Target& target);

// What a chunk does with a size target it cannot reach: fail with an error that says what it can
// reach, or take its coarsest coding. A store that must take every chunk, such as an HDF5 filter,
// wants the latter: a chunk a little over its budget is still far smaller than a raw one. An
// error or SNR target out of reach always fails, because any coding would break the bound.
enum class OutOfReach : uint8_t { Fail, Closest };

}  // namespace tidewell
