// Containers written by earlier builds, kept per container version: each must keep decoding to
// the elements stored beside it, read as the version its name claims, and those of the version
// this build writes must still be written byte for byte. The files are only ever added, with
// container_golden_add (it refuses to overwrite one), never rewritten.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "src/common/code_table.hpp"
#include "src/container/read/reader.hpp"
#include "tests/cpp/container_golden_cases.hpp"

namespace tidewell::container {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Integers and the values of gaps exactly; other floats within what transforms may differ by
// between builds, against the row's variation.
template <class T>
void expect_elements(std::span<const uint8_t> got, const std::vector<uint8_t>& want, const Layout& layout,
                     const std::string& name) {
  ASSERT_EQ(got.size(), want.size()) << name;
  std::vector<T> a(got.size() / sizeof(T)), b(a.size());
  std::memcpy(a.data(), got.data(), got.size());
  std::memcpy(b.data(), want.data(), want.size());
  const uint64_t n = layout.length();
  for (uint64_t row = 0; row < layout.rows(); ++row) {
    double lo = INFINITY, hi = -INFINITY;
    for (uint64_t i = row * n; i < (row + 1) * n; ++i) {
      if (std::isfinite(static_cast<double>(b[i]))) lo = std::min(lo, double(b[i])), hi = std::max(hi, double(b[i]));
    }
    const double tolerance = std::is_integral_v<T> ? 0 : 1e-5 * (hi - lo);
    for (uint64_t i = row * n; i < (row + 1) * n; ++i) {
      if (!std::isfinite(static_cast<double>(b[i]))) {
        ASSERT_EQ(bits_of(a[i]) == bits_of(b[i]) || (std::isnan(double(a[i])) && std::isnan(double(b[i]))), true)
            << name << " element " << i;
      } else {
        ASSERT_LE(std::abs(double(a[i]) - double(b[i])), tolerance) << name << " element " << i;
      }
    }
  }
}

TEST(ContainerGolden, EveryStoredContainerDecodesAsItsVersionClaims) {
  const fs::path dir = TIDEWELL_CONTAINER_GOLDEN_DIR;
  std::set<std::string> current;
  std::set<uint8_t> versions;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const fs::path path = entry.path();
    if (path.extension() == ".decoded") continue;
    ASSERT_EQ(path.extension(), ".tdwc") << path;
    const std::string stem = path.stem().string();
    const size_t cut = stem.find('_');
    ASSERT_TRUE(stem.starts_with('v') && cut != std::string::npos) << stem << ": not named v<version>_<case>";
    const int version = std::stoi(stem.substr(1, cut - 1));
    const std::string name = stem.substr(cut + 1);

    const auto stored = read_all(path);
    const auto decoded = decode(stored);
    ASSERT_TRUE(decoded) << stem << ": " << decoded.error().message;
    EXPECT_EQ(decoded->layout.version, version) << stem;
    versions.insert(decoded->layout.version);
    with_element(decoded->layout.dtype, [&]<class T>(T) {
      expect_elements<T>(decoded->data, read_all(dir / (stem + ".decoded")), decoded->layout, stem);
    });
    if (version == kVersion) {
      for (const auto& c : testing::container_cases()) {
        if (c.name != name) continue;
        EXPECT_EQ(testing::golden_container(c), stored) << stem << ": the writer no longer writes the stored bytes";
        current.insert(name);
      }
    }
  }
  EXPECT_EQ(current.size(), testing::container_cases().size()) << "every case of this version is stored";
  EXPECT_EQ(versions, (std::set<uint8_t>{1, 2, 3, kVersion}));
}

}  // namespace
}  // namespace tidewell::container
