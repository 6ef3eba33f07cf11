/*
 * Holds each engine's read side as a row of check and decode functions plus its smallest section,
 * kept in kEngines' order, and looks a row up by engine code for the reader.
 */
#include "src/container/read/engine_readers.hpp"

#include <array>

#include "src/engines/wavelet/buffer/buffer_format.hpp"
#include "src/common/code_table.hpp"
#include "src/container/engines.hpp"
#include "src/engines/predictive/read/section.hpp"
#include "src/container/read/reader.hpp"
#include "src/engines/wavelet/read/section.hpp"
#include "src/engines/predictive/format.hpp"

namespace tidewell::container {
namespace {

constexpr std::array<EngineReader, 2> kReaders{{
    {
        Engine::Wavelet,
        [](std::span<const uint8_t> section, uint64_t samples, DType, Frame& frame) -> Outcome<void> {
          auto checked = wavelet::check_section(section, samples);
          if (!checked) return std::unexpected(checked.error());
          frame.wavelet = *checked;
          return {};
        },
        [](const Frame& frame, DType dtype, void* out) { return wavelet::decode_section(frame.wavelet, dtype, out); },
        wavelet::kMappingSize + kHeaderSize,
    },
    {
        Engine::Predictive,
        [](std::span<const uint8_t> section, uint64_t samples, DType dtype, Frame& frame) -> Outcome<void> {
          if (auto checked = predictive::check_section(section, dtype, samples); !checked) return checked;
          // Only the span is kept, so the frame points into the caller's bytes, which must outlive
          // it.
          frame.predictive = section;
          return {};
        },
        [](const Frame& frame, DType dtype, void* out) {
          return predictive::decode_section(frame.predictive, dtype, frame.samples, out);
        },
        predictive::kMinStreamSize,
    },
}};

// Fails the build unless kReaders lists the same codes as kEngines, in the same order.
static_assert([] {
  for (size_t i = 0; i < kEngines.size(); ++i) {
    if (kReaders[i].code != kEngines[i].code) return false;
  }
  return kReaders.size() == kEngines.size();
}());

}  // namespace

// The row is dereferenced without a test, so code must be one of kEngines' codes; read_frame
// checks engine_in before it calls here.
const EngineReader& engine_reader(Engine code) { return *row_of(kReaders, code); }

}  // namespace tidewell::container
