// Adds the golden containers of the container version this build writes (see
// container_golden_cases.hpp) to tests/golden_container. Run it once after a deliberate format
// change that comes with a new version; it refuses to touch the directory if any of the files
// exists already, so that a stored container is never rewritten.
// Usage: container_golden_add
#include <cstdio>
#include <filesystem>
#include <string>

#include "src/container/read/reader.hpp"
#include "tests/cpp/container_golden_cases.hpp"
#include "tests/cpp/golden_files.hpp"

namespace fs = std::filesystem;
using namespace tidewell;

namespace {

std::string stem(const testing::ContainerCase& c) {
  std::string stem = "v";  // appended piece by piece: GCC 12 warns, wrongly, of "v" + std::string
  stem.append(std::to_string(container::kVersion)).append("_").append(c.name);
  return stem;
}

}  // namespace

int main() {
  const fs::path dir = TIDEWELL_CONTAINER_GOLDEN_DIR;
  const auto cases = testing::container_cases();
  for (const auto& c : cases) {
    for (const char* extension : {".tdwc", ".decoded"}) {
      if (fs::exists(dir / (stem(c) + extension))) {
        std::fprintf(stderr, "%s%s exists: golden containers of a version are never rewritten\n", stem(c).c_str(),
                     extension);
        return 1;
      }
    }
  }
  for (const auto& c : cases) {
    const auto bytes = testing::golden_container(c);
    const auto decoded = container::decode(bytes);
    if (bytes.empty() || !decoded) {
      std::fprintf(stderr, "%s: not coded\n", c.name.c_str());
      return 1;
    }
    if (!testing::write_new(dir / (stem(c) + ".tdwc"), bytes.data(), bytes.size()) ||
        !testing::write_new(dir / (stem(c) + ".decoded"), decoded->data.data(), decoded->data.size())) {
      std::fprintf(stderr, "%s: could not write\n", stem(c).c_str());
      return 1;
    }
    std::printf("added %s\n", stem(c).c_str());
  }
  return 0;
}
