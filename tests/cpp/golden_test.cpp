// Buffers written by an earlier build must keep decoding to the same samples, and the encoder
// must keep writing them byte for byte: the format is a promise to stored data.
//
// To write the files again after a deliberate format change: TIDEWELL_WRITE_GOLDEN=1 golden_test
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "src/compressor.hpp"
#include "src/decompressor.hpp"

namespace tidewell {
namespace {

const char* const kMethods[] = {"cdf53", "cdf97", "db4", "sym4"};
const char* const kCoders[] = {"deflate", "arans", "cmodel"};

std::vector<float> golden_signal() {
  std::vector<float> out(300);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = 2.0f * std::sin(0.05f * i) + (i > 150 ? 1.5f : 0.0f) + (i % 97 == 0 ? 4.0f : 0.0f);
  }
  return out;
}

std::string path(const std::string& name) { return std::string(TIDEWELL_GOLDEN_DIR) + "/" + name; }

std::vector<uint8_t> read_file(const std::string& name) {
  std::ifstream in(path(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& name, const void* data, size_t size) {
  std::ofstream(path(name), std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

TEST(Golden, BuffersKeepDecodingAndEncoding) {
  const bool write = std::getenv("TIDEWELL_WRITE_GOLDEN") != nullptr;
  const auto signal = golden_signal();
  for (uint8_t method = 0; method < 4; ++method) {
    for (uint8_t coder = 0; coder < 3; ++coder) {
      const std::string name = std::string(kMethods[method]) + "_" + kCoders[coder];
      CompressionOptions o;
      o.method = static_cast<Method>(method);
      o.coder = static_cast<Coder>(coder);
      o.scale = 10;
      o.cutoff = Cutoff::Medium;
      const auto buffer = *compress(signal.data(), signal.size(), o);
      const auto decoded = *decompress(buffer);
      if (write) {
        write_file(name + ".tdwl", buffer.data(), buffer.size());
        write_file(name + ".f32", decoded.data(), decoded.size() * sizeof(float));
        continue;
      }
      const auto stored = read_file(name + ".tdwl");
      ASSERT_FALSE(stored.empty()) << name;
      EXPECT_EQ(buffer, stored) << name << ": the encoder no longer writes the stored bytes";
      const auto stored_samples = read_file(name + ".f32");
      ASSERT_EQ(stored_samples.size(), signal.size() * sizeof(float)) << name;
      std::vector<float> expected(signal.size());  // stored little-endian, as this host
      std::memcpy(expected.data(), stored_samples.data(), stored_samples.size());
      const auto again = decompress(stored);
      ASSERT_TRUE(again) << name << ": " << again.error().message();
      for (size_t i = 0; i < signal.size(); ++i) {
        // Transform results may differ in the last bits between builds, not more.
        ASSERT_NEAR((*again)[i], expected[i], 1e-5f) << name << " sample " << i;
      }
    }
  }
}

}  // namespace
}  // namespace tidewell
