// Replays every input a fuzz target once failed on (fuzz/regressions/<target>/<input>) through the
// property that target checks, so that each finding stays fixed; scripts/sanitize runs it under
// AddressSanitizer and UndefinedBehaviorSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Every property of fuzz/properties/, listed by the build (cmake/sources.cmake).
#include "headers.inc"

namespace tidewell::fuzz {
namespace {

namespace fs = std::filesystem;

const fs::path kRegressions = fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "regressions";

struct Target {
  std::string name;
  bool (*holds)(std::span<const uint8_t>);
};

const Target kTargets[] = {
#include "rows.inc"
};

std::vector<uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzRegressions, EveryKeptInputSatisfiesItsTargetsProperty) {
  ASSERT_TRUE(fs::is_directory(kRegressions)) << kRegressions;
  size_t replayed = 0;
  for (const Target& target : kTargets) {
    const fs::path dir = kRegressions / target.name;
    if (!fs::is_directory(dir)) continue;
    std::vector<fs::path> inputs(fs::directory_iterator(dir), fs::directory_iterator{});
    std::ranges::sort(inputs);
    for (const fs::path& input : inputs) {
      EXPECT_TRUE(target.holds(read_all(input))) << input;
      ++replayed;
    }
  }
  // Every directory name must be a target's, or its inputs would silently go unreplayed.
  for (const auto& entry : fs::directory_iterator(kRegressions)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(std::ranges::any_of(kTargets, [&](const Target& t) { return t.name == name; })) << name;
  }
  EXPECT_GT(replayed, 0u);
}

}  // namespace
}  // namespace tidewell::fuzz
