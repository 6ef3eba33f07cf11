// The decoders size their buffers from claims (header sample count, stream pair count) only when
// the payload could carry them: the densest legitimate payloads still decode, and a claim beyond
// what the payload's bytes can carry is refused before anything is reserved for it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/engines/wavelet/buffer/buffer_format.hpp"
#include "src/common/byte_io.hpp"
#include "src/engines/wavelet/coders/cmodel/cmodel_decode.hpp"
#include "src/engines/wavelet/coders/cmodel/cmodel_encode.hpp"
#include "src/engines/wavelet/buffer/write/compressor.hpp"
#include "src/engines/wavelet/buffer/read/decompressor.hpp"
#include "src/engines/wavelet/buffer/header.hpp"

namespace tidewell {
namespace {

std::vector<uint8_t> compressed(const std::vector<float>& signal, Coder coder) {
  CompressionOptions options;
  options.coder = coder;
  auto out = compress(signal.data(), signal.size(), options);
  EXPECT_TRUE(out) << out.error().message();
  return out ? *out : std::vector<uint8_t>{};
}

// All-zero coefficients are the cheapest there are: every decision lands on the most likely bit.
TEST(PayloadCapacity, DensestLegitimatePayloadsStillDecode) {
  const std::vector<float> flat(1 << 21, 0.5f);
  for (const Coder coder : {Coder::Deflate, Coder::Arans, Coder::CModel}) {
    const auto buffer = compressed(flat, coder);
    const auto signal = decompress(buffer);
    ASSERT_TRUE(signal) << signal.error().message();
    EXPECT_EQ(signal->size(), flat.size());
  }
  const std::vector<int16_t> zeros(1 << 22, 0);
  const std::span<const int16_t> band(zeros);
  const auto stream = encode_coeffs(std::span(&band, 1));
  const size_t length = zeros.size();
  EXPECT_TRUE(decode_coeffs(stream, std::span(&length, 1)));
  EXPECT_LE(zeros.size(), max_decisions(stream.size() - 2));
  EXPECT_GT(2 * zeros.size(), max_decisions(stream.size() - 2)) << "the bound has become loose";
}

// A context-model buffer rewritten to one level, whose stream then names two bands, with a sample
// count twice what its block could carry even if every decision were the cheapest.
TEST(PayloadCapacity, ClaimBeyondTheBlockIsRefusedBeforeReserving) {
  std::vector<float> signal(40000);
  for (size_t i = 0; i < signal.size(); ++i) signal[i] = std::sin(0.01f * static_cast<float>(i));
  auto buffer = compressed(signal, Coder::CModel);
  const uint32_t payload_len = load_le32(&buffer[32]);
  const uint32_t samples = static_cast<uint32_t>(2 * max_decisions(payload_len));
  buffer[12] = 1;
  buffer[kHeaderSize] = 2;
  store_le32(&buffer[16], samples);
  const auto out = decompress(buffer);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "Can't decompress data, reason: Payload of " + std::to_string(payload_len) +
                                       " bytes cannot hold " + std::to_string(samples) + " coefficients");
}

}  // namespace
}  // namespace tidewell
