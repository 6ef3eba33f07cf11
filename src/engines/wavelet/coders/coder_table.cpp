#include "src/engines/wavelet/coders/coder_table.hpp"

#include <array>

#include "src/engines/wavelet/coders/arans/arans_decode.hpp"
#include "src/engines/wavelet/coders/arans/arans_encode.hpp"
#include "src/engines/wavelet/coders/cmodel/cmodel_decode.hpp"
#include "src/engines/wavelet/coders/cmodel/cmodel_encode.hpp"
#include "src/engines/wavelet/coders/deflate/deflate_decode.hpp"
#include "src/engines/wavelet/coders/deflate/deflate_encode.hpp"
#include "src/common/code_table.hpp"

namespace tidewell {
namespace {

constexpr std::array<CoderRow, 3> kRows{{
    {
        Coder::Deflate, "deflate", nullptr, nullptr, &deflate_raw, &inflate_raw,
        // A DEFLATE stream expands at most about 1032 times (a 258-byte match in 2 bits); twice
        // that in bytes, halved into 16-bit coefficients.
        [](uint64_t bytes) -> uint64_t { return 1032 * (bytes + 1); },
        UINT64_MAX, "corrupt deflate stream",
        // A DEFLATE stream has no length of its own to blame.
        true,
    },
    {
        Coder::Arans, "arans", nullptr, nullptr,
        [](std::span<const uint8_t> bytes) -> std::expected<std::vector<uint8_t>, std::string> {
          return encode_stream(bytes);
        },
        [](std::span<const uint8_t> payload, size_t) { return decode_stream(payload); },
        // Each coefficient is one byte of each plane, eight decisions per byte; a stored stream
        // carries its bytes as they are.
        [](uint64_t bytes) -> uint64_t {
          const uint64_t coded = max_decisions(bytes) / 8;
          return bytes / 2 > coded ? bytes / 2 : coded;
        },
        // One pair per coefficient.
        kMaxAransPairs, "Inconsistent or oversized length in stream", false,
    },
    {
        Coder::CModel, "cmodel", &encode_coeffs, &decode_coeffs_flat, nullptr, nullptr,
        // Every coefficient costs at least one decision (its zero flag).
        [](uint64_t bytes) -> uint64_t { return max_decisions(bytes); },
        UINT64_MAX, "Inconsistent length in coefficient stream", false,
    },
}};

// Rows stand at their codes, so that a code finds its row by index.
static_assert([] {
  for (size_t i = 0; i < kRows.size(); ++i) {
    if (static_cast<size_t>(kRows[i].code) != i) return false;
  }
  return true;
}());

}  // namespace

std::span<const CoderRow> coder_rows() { return kRows; }

const CoderRow* find_coder(Coder coder) {
  const auto code = static_cast<size_t>(coder);
  return code < kRows.size() ? &kRows[code] : nullptr;
}

const CoderRow& resolve_coder_row(Coder requested) {
  const CoderRow* row = find_coder(requested);
  return row != nullptr ? *row : *find_coder(kDefaultCoder);
}

Coder last_stored_coder() { return kRows.back().code; }

std::span<const CoderName> coder_names() {
  static constexpr auto kNames = names_after(CoderName{Coder::Auto, "auto"}, kRows);
  return kNames;
}

}  // namespace tidewell
