/*
 * Describes each container engine as a row: its code and name, its encode and estimate functions,
 * a check that turns a frame's section into a Frame, a decoder, and two per-engine constants.
 * engine_rows, find_engine and engine_names give callers all rows, the row for a code, and the
 * names with "auto" first.
 */
#include "src/container/engine_table.hpp"

#include <array>

#include "src/buffer/buffer_format.hpp"
#include "src/common/code_table.hpp"
#include "src/container/read/reader.hpp"
#include "src/container/read/predictive_frame.hpp"
#include "src/container/read/wavelet_frame.hpp"
#include "src/container/write/predictive_chunk.hpp"
#include "src/container/write/wavelet_chunk.hpp"
#include "src/predictive/format.hpp"

namespace tidewell::container {
namespace {

constexpr std::array<EngineRow, 2> kRows{{
    {
        Engine::Wavelet, "wavelet", &encode_wavelet, &estimate_wavelet,
        [](std::span<const uint8_t> section, uint64_t samples, DType, Frame& frame) -> Outcome<void> {
          // The wavelet section is checked against the sample count once and the checked result
          // stored, so decoding works from it.
          auto checked = check_wavelet_section(section, samples);
          if (!checked) return std::unexpected(checked.error());
          frame.wavelet = *checked;
          return {};
        },
        [](const Frame& frame, DType dtype, void* out) { return decode_wavelet(frame.wavelet, dtype, out); },
        kMappingSize + kHeaderSize,
        1,
    },
    {
        Engine::Predictive, "predictive", &encode_predictive, &estimate_predictive,
        [](std::span<const uint8_t> section, uint64_t samples, DType dtype, Frame& frame) -> Outcome<void> {
          if (auto checked = check_predictive(section, dtype, samples); !checked) return checked;
          // The predictive section is kept as raw bytes and decoded later with the frame's sample
          // count.
          frame.predictive = section;
          return {};
        },
        [](const Frame& frame, DType dtype, void* out) {
          return decode_predictive(frame.predictive, dtype, frame.samples, out);
        },
        predictive::kMinStreamSize,
        3,
    },
}};

}  // namespace

std::span<const EngineRow> engine_rows() { return kRows; }

// Returns nullptr for a code with no row, such as Engine::Auto.
const EngineRow* find_engine(Engine code) { return row_of(kRows, code); }

std::span<const EngineName> engine_names() {
  // Static, so the returned span stays valid: three names, auto, wavelet, predictive.
  static constexpr auto kNames = names_after(EngineName{Engine::Auto, "auto"}, kRows);
  return kNames;
}

}  // namespace tidewell::container
