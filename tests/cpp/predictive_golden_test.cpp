// Predictive streams written by earlier builds, kept per version: each must keep decoding to the
// samples stored beside it, and every case has a stream of the version this build writes it in,
// which this build still writes byte for byte. The files are only ever added, with
// predictive_golden_add (it never overwrites one).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "src/engines/predictive/format.hpp"
#include "src/engines/predictive/read/decode.hpp"
#include "src/engines/predictive/write/encode.hpp"
#include "tests/cpp/predictive_golden_cases.hpp"

namespace tidewell::predictive {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PredictiveGolden, EveryStoredStreamDecodesToItsSamples) {
  const fs::path dir = TIDEWELL_PREDICTIVE_GOLDEN_DIR;
  const auto cases = testing::golden_cases();
  std::set<std::string> current;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const fs::path path = entry.path();
    if (path.extension() == ".bin") continue;
    ASSERT_EQ(path.extension(), ".pds") << path;
    const std::string stem = path.stem().string();
    const auto c = std::find_if(cases.begin(), cases.end(), [&](const testing::GoldenCase& g) {
      return stem.starts_with("predictive_v") && stem.ends_with("_" + g.name);
    });
    ASSERT_NE(c, cases.end()) << stem << ": not named predictive_v<version>_<case>";
    const auto stream = read_all(path);
    const auto expected = read_all(dir / (stem + ".bin"));
    ASSERT_EQ(expected.size(), c->samples.size()) << stem;
    std::vector<uint8_t> decoded(expected.size());
    ASSERT_TRUE(decode(stream, c->type, expected.size() / sample_size(c->type), decoded.data())) << stem;
    EXPECT_EQ(decoded, expected) << stem;
    const auto written = encode(c->samples.data(), c->type, expected.size() / sample_size(c->type), c->bound);
    ASSERT_TRUE(written && !written->empty()) << stem;
    if (stem == testing::golden_stem((*written)[0] >> 4, c->name)) {
      EXPECT_EQ(*written, stream) << stem << ": the writer no longer writes the stored bytes";
      current.insert(c->name);
    }
  }
  EXPECT_EQ(current.size(), cases.size()) << "every case has a stream of the version this build writes it in";
}

}  // namespace
}  // namespace tidewell::predictive
