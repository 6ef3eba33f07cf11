// Adds the golden buffers of the format version this build writes, one per method and coder, to
// tests/golden (see golden_cases.hpp). Run it once after a deliberate format change that comes
// with a new version; it refuses to touch the directory if any of the files exists already, so
// that a stored buffer is never rewritten.
// Usage: golden_add
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "src/engines/wavelet/buffer/write/compressor.hpp"
#include "src/engines/wavelet/buffer/read/decompressor.hpp"
#include "tests/cpp/golden_cases.hpp"
#include "tests/cpp/golden_files.hpp"

namespace fs = std::filesystem;
using namespace tidewell;

int main() {
  const fs::path dir = TIDEWELL_GOLDEN_DIR;
  std::vector<testing::GoldenName> names;
  for (size_t m = 0; m < testing::kGoldenMethods.size(); ++m) {
    for (size_t c = 0; c < testing::kGoldenCoders.size(); ++c) {
      names.push_back({kVersion, static_cast<Method>(m), static_cast<Coder>(c)});
    }
  }
  for (const auto& name : names) {
    for (const char* extension : {".tdwl", ".f32"}) {
      const fs::path path = dir / (testing::golden_stem(name) + extension);
      if (fs::exists(path)) {
        std::fprintf(stderr, "%s exists: golden buffers of a version are never rewritten\n", path.c_str());
        return 1;
      }
    }
  }
  const auto signal = testing::golden_signal();
  for (const auto& name : names) {
    const auto buffer = compress(signal.data(), signal.size(), testing::golden_options(name.method, name.coder));
    const auto decoded = buffer ? decompress(*buffer) : std::unexpected(buffer.error());
    if (!decoded) {
      std::fprintf(stderr, "%s: %s\n", testing::golden_stem(name).c_str(), decoded.error().message().c_str());
      return 1;
    }
    const std::string stem = (dir / testing::golden_stem(name)).string();
    if (!testing::write_new(stem + ".tdwl", buffer->data(), buffer->size()) ||
        !testing::write_new(stem + ".f32", decoded->data(), decoded->size() * sizeof(float))) {
      std::fprintf(stderr, "%s: could not write\n", stem.c_str());
      return 1;
    }
    std::printf("added %s\n", stem.c_str());
  }
  return 0;
}
