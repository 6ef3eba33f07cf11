#include "src/container/write/gaps.hpp"

#include "src/container/container_format.hpp"
#include "src/container/varint.hpp"

namespace tidewell::container {

void write_gaps(std::span<const GapRun> runs, std::vector<uint8_t>& out) {
  put_varint(out, runs.size());
  uint64_t end = 0;
  for (const GapRun& run : runs) {
    put_varint(out, run.start - end);
    put_varint(out, (run.length - 1) * gap_kinds(kVersion) + static_cast<uint64_t>(run.kind));
    end = run.start + run.length;
  }
}

}  // namespace tidewell::container
