/*
 * Parses a chunk's gap record: a varint count of runs, each run a varint skip from the previous
 * run's end and a varint code packing length and kind, then the sentinel element's bytes when any
 * run is a sentinel run. Measuring each skip from the previous end is what keeps the runs in order
 * and apart.
 */
#include "src/container/read/gaps.hpp"

#include <algorithm>
#include <cmath>

#include "src/common/code_table.hpp"
#include "src/container/varint.hpp"

namespace tidewell::container {

std::expected<std::vector<GapRun>, std::string> read_gaps(std::span<const uint8_t> bytes, size_t& pos, uint64_t n,
                                                          const Layout& layout, uint64_t& sentinel_bits) {
  // Cleared first so that a chunk without sentinel runs reports 0.
  sentinel_bits = 0;
  const uint64_t kinds = gap_kinds(layout.version);
  const bool floats = !row_of(kDTypes, layout.dtype)->integer;
  const auto count = get_varint(bytes, pos);
  if (!count) return std::unexpected("gap record is cut short");
  std::vector<GapRun> runs;  // grows with what the bytes hold: every run takes at least 2
  uint64_t end = 0;
  for (uint64_t i = 0; i < *count; ++i) {
    const auto skip = get_varint(bytes, pos);
    const auto code = skip ? get_varint(bytes, pos) : std::nullopt;
    if (!code) return std::unexpected("gap record is cut short");
    // The code is (length - 1) * kinds + kind, so no run is empty: with 3 kinds, code 7 is a run
    // of 3 samples of kind 1.
    const uint64_t length = *code / kinds + 1;
    const auto kind = static_cast<GapKind>(*code % kinds);
    // end never exceeds n, and the test is split into two subtractions so that a huge skip or
    // length cannot overflow a sum.
    if (*skip > n - end || length > n - end - *skip) {
      return std::unexpected("gap run " + std::to_string(i) + " reaches past the chunk's " + std::to_string(n) +
                             " samples");
    }
    // Fill runs need a declared fill value; every kind other than fill and sentinel needs a
    // floating-point type.
    if (kind == GapKind::Fill ? !layout.fill_bits : kind != GapKind::Sentinel && !floats) {
      return std::unexpected("gap run " + std::to_string(i) + " restores " +
                             (kind == GapKind::Fill ? "a fill value the header does not declare"
                                                    : "a non-finite value into integers"));
    }
    runs.push_back({end + *skip, length, kind});
    end += *skip + length;
  }
  if (std::any_of(runs.begin(), runs.end(), [](const GapRun& r) { return r.kind == GapKind::Sentinel; })) {
    const size_t size = row_of(kDTypes, layout.dtype)->size;
    if (bytes.size() - pos < size) return std::unexpected("gap record is cut short before its sentinel");
    // Read little-endian, one byte per element byte; integer types pass the finiteness test below
    // unchanged.
    for (size_t i = 0; i < size; ++i) sentinel_bits |= uint64_t{bytes[pos + i]} << (8 * i);
    pos += size;
    bool finite = true;
    with_element(layout.dtype, [&]<class T>(T) {
      if constexpr (std::is_floating_point_v<T>) finite = std::isfinite(element_of<T>(sentinel_bits));
    });
    if (!finite) return std::unexpected("gap record's sentinel is not a finite value");
  }
  return runs;
}

}  // namespace tidewell::container
