// Adds the predictive golden streams of the version this build writes to tests/golden_predictive
// (see predictive_golden_cases.hpp). Run it once when the stream gets a new version; it refuses to
// touch the directory if any of the files exists already, so that a stored stream is never
// rewritten.
// Usage: predictive_golden_add
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "src/engines/predictive/format.hpp"
#include "src/engines/predictive/read/decode.hpp"
#include "src/engines/predictive/write/encode.hpp"
#include "tests/cpp/golden_files.hpp"
#include "tests/cpp/predictive_golden_cases.hpp"

namespace fs = std::filesystem;
using namespace tidewell::predictive;

int main() {
  const fs::path dir = TIDEWELL_PREDICTIVE_GOLDEN_DIR;
  const auto cases = testing::golden_cases();
  for (const auto& c : cases) {
    for (const char* extension : {".pds", ".bin"}) {
      const fs::path path = dir / (testing::golden_stem(kVersion, c.name) + extension);
      if (fs::exists(path)) {
        std::fprintf(stderr, "%s exists: golden streams of a version are never rewritten\n", path.c_str());
        return 1;
      }
    }
  }
  for (const auto& c : cases) {
    const size_t n = c.samples.size() / sample_size(c.type);
    const auto stream = encode(c.samples.data(), c.type, n, c.bound);
    std::vector<uint8_t> decoded(c.samples.size());
    if (!stream || !decode(*stream, c.type, n, decoded.data())) {
      std::fprintf(stderr, "%s: does not round-trip\n", c.name.c_str());
      return 1;
    }
    const std::string stem = (dir / testing::golden_stem(kVersion, c.name)).string();
    if (!tidewell::testing::write_new(stem + ".pds", stream->data(), stream->size()) ||
        !tidewell::testing::write_new(stem + ".bin", decoded.data(), decoded.size())) {
      std::fprintf(stderr, "%s: could not write\n", stem.c_str());
      return 1;
    }
    std::printf("added %s\n", stem.c_str());
  }
  return 0;
}
