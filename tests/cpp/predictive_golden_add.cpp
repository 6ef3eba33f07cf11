// Adds to tests/golden_predictive (see predictive_golden_cases.hpp) the stream of each case in the
// version this build writes it, where none is stored: run it when a case or a version is new. A
// stored stream is never rewritten (predictive_golden_test checks that this build still writes
// it).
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
  for (const auto& c : testing::golden_cases()) {
    const size_t n = c.samples.size() / sample_size(c.type);
    const auto stream = encode(c.samples.data(), c.type, n, c.bound);
    std::vector<uint8_t> decoded(c.samples.size());
    if (!stream || !decode(*stream, c.type, n, decoded.data())) {
      std::fprintf(stderr, "%s: does not round-trip\n", c.name.c_str());
      return 1;
    }
    const std::string stem = (dir / testing::golden_stem((*stream)[0] >> 4, c.name)).string();
    if (fs::exists(stem + ".pds") || fs::exists(stem + ".bin")) continue;
    if (!tidewell::testing::write_new(stem + ".pds", stream->data(), stream->size()) ||
        !tidewell::testing::write_new(stem + ".bin", decoded.data(), decoded.size())) {
      std::fprintf(stderr, "%s: could not write\n", stem.c_str());
      return 1;
    }
    std::printf("added %s\n", stem.c_str());
  }
  return 0;
}
