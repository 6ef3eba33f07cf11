// Buffers written by earlier builds, kept per format version: each must keep decoding to the
// samples stored beside it, read as the version its name claims, and those of the version this
// build writes must still be written byte for byte. The files are only ever added, with
// golden_add (it refuses to overwrite one), never rewritten.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "src/engines/wavelet/buffer/write/compressor.hpp"
#include "src/engines/wavelet/buffer/read/decompressor.hpp"
#include "src/engines/wavelet/buffer/header.hpp"
#include "tests/cpp/golden_cases.hpp"

namespace tidewell {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Golden, EveryStoredBufferDecodesAsItsVersionClaims) {
  const fs::path dir = TIDEWELL_GOLDEN_DIR;
  const auto signal = testing::golden_signal();
  std::set<std::pair<Method, Coder>> current;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const fs::path path = entry.path();
    if (path.extension() == ".f32") continue;
    const std::string stem = path.stem().string();
    ASSERT_EQ(path.extension(), ".tdwl") << path;
    const auto name = testing::parse_golden_stem(stem);
    ASSERT_TRUE(name) << stem << ": not named v<major>_<minor>_<method>_<coder>";

    const auto stored = read_all(path);
    const auto header = TidewellHeader::from_bytes(stored);
    ASSERT_TRUE(header) << stem << ": " << header.error().message();
    EXPECT_EQ(header->version, name->version) << stem;
    EXPECT_EQ(header->method_tag, method_tag(name->method)) << stem;
    EXPECT_EQ(header->coder, static_cast<uint8_t>(name->coder)) << stem;

    const auto stored_samples = read_all(fs::path(dir) / (stem + ".f32"));
    ASSERT_EQ(stored_samples.size(), signal.size() * sizeof(float)) << stem;
    std::vector<float> expected(signal.size());  // stored little-endian, as this host
    std::memcpy(expected.data(), stored_samples.data(), stored_samples.size());
    const auto decoded = decompress(stored);
    ASSERT_TRUE(decoded) << stem << ": " << decoded.error().message();
    ASSERT_EQ(decoded->size(), expected.size()) << stem;
    for (size_t i = 0; i < expected.size(); ++i) {
      // Transform results may differ in the last bits between builds, not more.
      ASSERT_NEAR((*decoded)[i], expected[i], 1e-5f) << stem << " sample " << i;
    }

    if (name->version == kVersion) {
      const auto written = compress(signal.data(), signal.size(), testing::golden_options(name->method, name->coder));
      ASSERT_TRUE(written) << stem;
      EXPECT_EQ(*written, stored) << stem << ": the encoder no longer writes the stored bytes";
      current.insert({name->method, name->coder});
    }
  }
  // The version this build writes has a buffer of every method and coder.
  EXPECT_EQ(current.size(), testing::kGoldenMethods.size() * testing::kGoldenCoders.size());
}

TEST(Golden, NamesRoundTrip) {
  const testing::GoldenName name{{1, 2}, Method::Db4, Coder::Arans};
  EXPECT_EQ(testing::golden_stem(name), "v1_2_db4_arans");
  const auto parsed = testing::parse_golden_stem("v1_2_db4_arans");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->version, name.version);
  EXPECT_EQ(parsed->method, name.method);
  EXPECT_EQ(parsed->coder, name.coder);
  for (const char* bad : {"cdf97_cmodel", "v1_2_cdf97", "v1_256_cdf97_cmodel", "v1_2_haar_cmodel", "x1_2_db4_arans"}) {
    EXPECT_FALSE(testing::parse_golden_stem(bad)) << bad;
  }
}

}  // namespace
}  // namespace tidewell
