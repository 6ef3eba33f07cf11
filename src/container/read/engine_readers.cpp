#include "src/container/read/engine_readers.hpp"

#include <array>

#include "src/buffer/buffer_format.hpp"
#include "src/common/code_table.hpp"
#include "src/container/engines.hpp"
#include "src/container/read/predictive_frame.hpp"
#include "src/container/read/reader.hpp"
#include "src/container/read/wavelet_frame.hpp"
#include "src/predictive/format.hpp"

namespace tidewell::container {
namespace {

constexpr std::array<EngineReader, 2> kReaders{{
    {
        Engine::Wavelet,
        [](std::span<const uint8_t> section, uint64_t samples, DType, Frame& frame) -> Outcome<void> {
          auto checked = check_wavelet_section(section, samples);
          if (!checked) return std::unexpected(checked.error());
          frame.wavelet = *checked;
          return {};
        },
        [](const Frame& frame, DType dtype, void* out) { return decode_wavelet(frame.wavelet, dtype, out); },
        kMappingSize + kHeaderSize,
    },
    {
        Engine::Predictive,
        [](std::span<const uint8_t> section, uint64_t samples, DType dtype, Frame& frame) -> Outcome<void> {
          if (auto checked = check_predictive(section, dtype, samples); !checked) return checked;
          frame.predictive = section;
          return {};
        },
        [](const Frame& frame, DType dtype, void* out) {
          return decode_predictive(frame.predictive, dtype, frame.samples, out);
        },
        predictive::kMinStreamSize,
    },
}};

static_assert([] {
  for (size_t i = 0; i < kEngines.size(); ++i) {
    if (kReaders[i].code != kEngines[i].code) return false;
  }
  return kReaders.size() == kEngines.size();
}());

}  // namespace

const EngineReader& engine_reader(Engine code) { return *row_of(kReaders, code); }

}  // namespace tidewell::container
