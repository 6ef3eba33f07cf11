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

namespace fs = std::filesystem;
using namespace tidewell;

namespace {

bool write_new(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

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
    if (!write_new(dir / (stem(c) + ".tdwc"), bytes) || !write_new(dir / (stem(c) + ".decoded"), decoded->data)) {
      std::fprintf(stderr, "%s: could not write\n", stem(c).c_str());
      return 1;
    }
    std::printf("added %s\n", stem(c).c_str());
  }
  return 0;
}
