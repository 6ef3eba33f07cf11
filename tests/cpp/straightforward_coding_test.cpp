// The entropy coders against the straightforward way of writing their streams, done here from the
// format's description alone: the model runs forward recording every decision with the
// probability it was coded with, then the records are coded from the last to the first with a
// plain division. The coders keep records only for short bands and unwind the others (see
// bin_rans_encode.hpp); not one of their bytes may differ, wherever their runs of values, their
// chunks of words and their words of hints begin and end.
#include "src/engines/wavelet/coders/arans/arans_encode.hpp"
#include "src/engines/wavelet/coders/cmodel/cmodel_encode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tidewell {
namespace {

using Bytes = std::vector<uint8_t>;
using Bands = std::vector<std::vector<int16_t>>;

// Adaptive binary decisions, recorded, then coded into one block.
class Recorder {
 public:
  explicit Recorder(size_t contexts) : probs_(contexts, 2048) {}

  void decide(size_t context, uint32_t bit) {
    uint32_t& p = probs_[context];
    records_.push_back({p, bit});
    p = bit ? p - (p >> 4) : p + ((4096 - p) >> 4);
    p = std::clamp(p, 1u, 4095u);
  }

  // The low `depth` bits of value, the most significant first, at nodes base + 1, 2 or 3, ...
  void tree(size_t base, uint32_t value, uint32_t depth) {
    size_t node = 1;
    for (uint32_t k = depth; k-- > 0;) {
      const uint32_t bit = (value >> k) & 1;
      decide(base + node, bit);
      node = 2 * node + bit;
    }
  }

  Bytes block() const {
    uint32_t x = 65536;
    std::vector<uint16_t> emitted;
    for (auto r = records_.rbegin(); r != records_.rend(); ++r) {
      const uint32_t f = r->bit ? 4096 - r->p : r->p;
      const uint32_t start = r->bit ? r->p : 0;
      while (x >= f << 20) {
        emitted.push_back(static_cast<uint16_t>(x));
        x >>= 16;
      }
      x = (x / f) * 4096 + x % f + start;
    }
    Bytes out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(x >> (8 * i)));
    for (auto w = emitted.rbegin(); w != emitted.rend(); ++w) {
      out.push_back(static_cast<uint8_t>(*w));
      out.push_back(static_cast<uint8_t>(*w >> 8));
    }
    return out;
  }

 private:
  struct Record {
    uint32_t p;
    uint32_t bit;
  };
  std::vector<uint32_t> probs_;
  std::vector<Record> records_;
};

uint32_t magnitude(int16_t c) { return static_cast<uint32_t>(c < 0 ? -int32_t{c} : c); }

Bytes cmodel_stream(const Bands& bands) {
  Bytes stream{static_cast<uint8_t>(bands.size())};
  std::vector<size_t> bases;
  size_t contexts = 0;
  for (const auto& band : bands) {
    uint32_t largest = 1;
    for (const int16_t c : band) largest = std::max(largest, magnitude(c));
    const auto width = static_cast<uint32_t>(std::bit_width(largest));
    stream.push_back(static_cast<uint8_t>(width));
    bases.push_back(contexts);
    contexts += (size_t{1} << width) + 3;
  }
  Recorder recorder(std::max<size_t>(contexts, 1));
  for (size_t b = 0; b < bands.size(); ++b) {
    const size_t base = bases[b];
    bool previous_nonzero = false;
    for (const int16_t c : bands[b]) {
      recorder.decide(base + (previous_nonzero ? 1 : 0), c != 0);
      previous_nonzero = c != 0;
      if (c == 0) continue;
      recorder.decide(base + 2, c < 0);
      recorder.tree(base + 3, magnitude(c) - 1, stream[1 + b]);
    }
  }
  const Bytes block = recorder.block();
  stream.insert(stream.end(), block.begin(), block.end());
  return stream;
}

Bytes arans_plane(const Bytes& plane, uint32_t cb) {
  Recorder recorder(size_t{256} << cb);
  uint32_t previous = 0;
  for (const uint8_t byte : plane) {
    recorder.tree(size_t{previous >> (8 - cb)} << 8, byte, 8);
    previous = byte;
  }
  return recorder.block();
}

void put_varint(Bytes& out, uint64_t value) {
  for (; value >= 128; value >>= 7) out.push_back(static_cast<uint8_t>(value | 128));
  out.push_back(static_cast<uint8_t>(value));
}

Bytes arans_stream(const Bytes& bytes) {
  const size_t n = bytes.size();
  if (n <= 5) return bytes;
  const uint32_t cb = n < 16384 ? 3 : 8;
  Bytes even, odd;
  for (size_t i = 0; i + 1 < n; i += 2) {
    even.push_back(bytes[i]);
    odd.push_back(bytes[i + 1]);
  }
  const Bytes a = arans_plane(even, cb);
  const Bytes b = arans_plane(odd, cb);
  Bytes stream{static_cast<uint8_t>(n & 1), static_cast<uint8_t>(cb)};
  put_varint(stream, n / 2);
  put_varint(stream, a.size());
  stream.insert(stream.end(), a.begin(), a.end());
  stream.insert(stream.end(), b.begin(), b.end());
  if (n & 1) stream.push_back(bytes.back());
  return stream;
}

// Mostly small values and zeros in runs, like a detail band, with the occasional outlier up to the
// width asked for.
std::vector<int16_t> band_of(size_t n, uint32_t width, std::mt19937& rng) {
  std::vector<int16_t> band(n);
  std::geometric_distribution<int> small(0.4);
  const uint32_t largest = 1u << (width - 1);
  bool quiet = false;
  for (auto& c : band) {
    if (rng() % 64 == 0) quiet = !quiet;
    if (quiet) continue;
    const uint32_t m = rng() % 97 == 0 ? largest + rng() % largest : std::min<uint32_t>(small(rng), largest);
    c = static_cast<int16_t>(rng() % 2 ? m : 0u - m);
  }
  if (n > 0) band[rng() % n] = static_cast<int16_t>(width == 16 ? -32768 : largest);  // the width is reached
  return band;
}

// Every band recorded, every band unwound, and as the coder chooses.
std::vector<Bytes> encodings(const Bands& bands) {
  const std::vector<std::span<const int16_t>> views(bands.begin(), bands.end());
  return {encode_coeffs(views, SIZE_MAX), encode_coeffs(views, 0), encode_coeffs(views)};
}

TEST(StraightforwardCoding, ContextModelGivesTheSameBytes) {
  std::mt19937 rng(11);
  // An unwound band is coded in runs of 2^15 / (2 + width) values, each into a chunk of words
  // with room for it: 2520 values at width 11. Records are coded in runs of 2^15 decisions.
  std::vector<Bands> cases{{}, {{}}, {{0}}, {{-32768}}, {{32767, -32767, 1}}};
  for (const size_t n : {2519, 2520, 2521, 5040, 5041, 50001}) cases.push_back({band_of(n, 11, rng)});
  Bands widths;  // every width, each band one value longer than a run
  for (uint32_t w = 1; w <= 16; ++w) widths.push_back(band_of((size_t{1} << 15) / (2 + w) + 1, w, rng));
  cases.push_back(widths);
  Bands sparse{std::vector<int16_t>(5000), std::vector<int16_t>(20000), {0, 0, 5, 0, 0}};  // zeros after zeros
  for (size_t i = 17; i < sparse[1].size(); i += 1 + rng() % 200) sparse[1][i] = static_cast<int16_t>(rng() % 5) - 2;
  cases.push_back(sparse);
  Bands many;  // short bands, so that runs start chunks part of the way through
  for (int b = 0; b < 60; ++b) many.push_back(band_of(rng() % 3000, 1 + rng() % 16, rng));
  cases.push_back(many);
  Bands noise(1);  // enough words to fill the largest chunks
  for (int i = 0; i < 300000; ++i) noise[0].push_back(static_cast<int16_t>(rng()));
  cases.push_back(noise);
  for (const Bands& bands : cases) {
    size_t total = 0;
    for (const auto& band : bands) total += band.size();
    const Bytes expected = cmodel_stream(bands);
    for (const Bytes& stream : encodings(bands)) {
      EXPECT_EQ(stream, expected) << bands.size() << " bands, " << total << " values";
    }
  }
}

TEST(StraightforwardCoding, ByteCoderGivesTheSameBytes) {
  std::mt19937 rng(12);
  std::vector<size_t> sizes;
  for (size_t n = 0; n <= 24; ++n) sizes.push_back(n);
  // The context bits change at 16384 bytes; a plane (every other byte) is coded in runs of 4096.
  for (const size_t n : {8191, 8192, 8193, 8194, 16383, 16384, 16385, 16386, 65537, 200001}) sizes.push_back(n);
  for (const size_t n : sizes) {
    for (const bool skewed : {false, true}) {
      Bytes bytes(n);
      std::geometric_distribution<int> small(0.3);
      for (auto& byte : bytes) byte = static_cast<uint8_t>(skewed ? small(rng) : rng());
      EXPECT_EQ(encode_stream(bytes), arans_stream(bytes)) << n << (skewed ? " skewed" : " uniform");
    }
  }
}

}  // namespace
}  // namespace tidewell
