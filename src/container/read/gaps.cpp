#include "src/container/read/gaps.hpp"

#include "src/container/varint.hpp"

namespace tidewell::container {

std::expected<std::vector<GapRun>, std::string> read_gaps(std::span<const uint8_t> bytes, size_t& pos, uint64_t n) {
  const auto count = get_varint(bytes, pos);
  if (!count) return std::unexpected("gap record is cut short");
  std::vector<GapRun> runs;  // grows with what the bytes hold: every run takes at least 2
  uint64_t end = 0;
  for (uint64_t i = 0; i < *count; ++i) {
    const auto skip = get_varint(bytes, pos);
    const auto code = skip ? get_varint(bytes, pos) : std::nullopt;
    if (!code) return std::unexpected("gap record is cut short");
    const uint64_t length = *code / kGapKinds + 1;
    if (*skip > n - end || length > n - end - *skip) {
      return std::unexpected("gap run " + std::to_string(i) + " reaches past the chunk's " + std::to_string(n) +
                             " samples");
    }
    runs.push_back({end + *skip, length, static_cast<GapKind>(*code % kGapKinds)});
    end += *skip + length;
  }
  return runs;
}

}  // namespace tidewell::container
