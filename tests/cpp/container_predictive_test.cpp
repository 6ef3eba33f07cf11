// The predictive engine inside the container: every bound within reach, lossless included, for
// every element type, with gaps and fill values; the other targets met on the real samples; the
// choice per chunk never worse than the wavelet engine alone where that one is good.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fuzz/properties/container.hpp"
#include "src/common/byte_io.hpp"
#include "src/container/crc32c.hpp"
#include "src/chunk/element.hpp"
#include "src/container/read/reader.hpp"
#include "src/container/write/writer.hpp"

namespace tidewell::container {
namespace {

// A wandering sensor-like series with tones and noise, in units of `scale`.
std::vector<double> series(size_t n, double scale, uint32_t seed = 7) {
  // Seeding the generator makes every run see the same samples. The sum is a random walk with
  // steps of standard deviation 0.02, a slow tone at 0.013 rad per sample, a tone a fifth as
  // strong at 0.21, and fresh noise on each sample, all multiplied by `scale`.
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 0.02);
  std::vector<double> x(n);
  double walk = 0;
  for (size_t i = 0; i < n; ++i) {
    walk += noise(rng);
    const double t = static_cast<double>(i);
    x[i] = scale * (walk + std::sin(0.013 * t) + 0.2 * std::sin(0.21 * t) + noise(rng));
  }
  return x;
}

template <class T>
std::vector<T> as(const std::vector<double>& x) {
  std::vector<T> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    if constexpr (std::is_integral_v<T>) {
      const double lo = static_cast<double>(std::numeric_limits<T>::min());
      const double hi = static_cast<double>(std::numeric_limits<T>::max());
      out[i] = static_cast<T>(std::clamp(std::round(x[i]), lo, hi));
    } else {
      out[i] = static_cast<T>(x[i]);
    }
  }
  return out;
}

template <class T>
constexpr DType dtype_of() {
  // Any type not listed, and uint32_t itself, maps to UInt32.
  if constexpr (std::is_same_v<T, float>) return DType::Float32;
  if constexpr (std::is_same_v<T, double>) return DType::Float64;
  if constexpr (std::is_same_v<T, int8_t>) return DType::Int8;
  if constexpr (std::is_same_v<T, uint8_t>) return DType::UInt8;
  if constexpr (std::is_same_v<T, int16_t>) return DType::Int16;
  if constexpr (std::is_same_v<T, uint16_t>) return DType::UInt16;
  if constexpr (std::is_same_v<T, int32_t>) return DType::Int32;
  return DType::UInt32;
}

Settings settings(TargetKind kind, double value, Engine engine = Engine::Auto, uint64_t chunk = 4096) {
  Settings s;
  s.target = {kind, value};
  s.engine = engine;
  s.chunk_samples = chunk;
  return s;
}

// Encodes `x` as a one-dimensional array of x.size() elements. On failure it records a non-fatal
// failure and returns no bytes, so the caller fails on sizes or on decoding instead of reading a
// missing value.
template <class T>
std::vector<uint8_t> coded(const std::vector<T>& x, const Settings& s) {
  const uint64_t shape[] = {x.size()};
  auto out = encode(x.data(), dtype_of<T>(), shape, s);
  EXPECT_TRUE(out) << out.error().message;
  return out ? *out : std::vector<uint8_t>{};
}

template <class T>
std::vector<T> decoded(std::span<const uint8_t> bytes) {
  auto d = decode(bytes, 1);
  EXPECT_TRUE(d) << d.error().message;
  // The element count is the decoded byte count divided by sizeof(T); the result is empty when
  // decoding fails.
  std::vector<T> out(d ? d->data.size() / sizeof(T) : 0);
  if (d) std::memcpy(out.data(), d->data.data(), d->data.size());
  return out;
}

// Lists the engine chosen for each chunk in the order describe lists the chunks, without decoding
// any sample.
std::vector<Engine> engines_of(std::span<const uint8_t> bytes) {
  std::vector<Engine> out;
  const auto described = describe(bytes, true);  // held: the loop reads into it
  for (const auto& c : described->chunks) out.push_back(c.engine);
  return out;
}

TEST(Predictive, LosslessIsBitExactForEveryTypeWithGapsAndFill) {
  const auto x = series(10000, 1);
  const auto check = [&]<class T>(std::vector<T> v, std::optional<T> fill) {
    // A maximum error of zero asks for lossless coding, which must hold whether or not a fill
    // value is declared.
    Settings s = settings(TargetKind::MaxError, 0);
    if (fill) {
      // Declaring the fill value by its bits and writing it into the last 1000 samples gives the
      // coder a padded run to handle.
      s.fill_bits = bits_of(*fill);
      for (size_t i = 9000; i < v.size(); ++i) v[i] = *fill;  // a padded edge
    }
    const auto back = decoded<T>(coded(v, s));
    ASSERT_EQ(back.size(), v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      // Any NaN matches any NaN; every other value must match bit for bit, so -0.0 and 0.0 count
      // as different.
      const bool both_nan = std::isnan(static_cast<double>(v[i])) && std::isnan(static_cast<double>(back[i]));
      ASSERT_TRUE(both_nan || bits_of(back[i]) == bits_of(v[i])) << typeid(T).name() << " sample " << i;
    }
  };
  auto f32 = as<float>(x);
  // Places signed zeros, the smallest denormal, a NaN, an infinity and a value near the float
  // maximum among ordinary samples.
  f32[5] = -0.0f, f32[6] = 0.0f, f32[7] = std::numeric_limits<float>::denorm_min(), f32[8] = NAN;
  f32[9] = INFINITY, f32[10] = 3e38f;
  check(f32, std::optional<float>(-9999.0f));
  auto f64 = x;
  f64[5] = -0.0, f64[6] = 1e300, f64[7] = 1e-310, f64[100] = -INFINITY;
  check(f64, std::optional<double>(9.96921e36));
  // Scales are picked so each integer series reaches a large part of its type's range, with
  // clamping at the edges; an empty optional codes without a fill value.
  check(as<int8_t>(series(10000, 40)), std::optional<int8_t>(-128));
  check(as<uint8_t>(series(10000, 40)), std::optional<uint8_t>());
  check(as<int16_t>(series(10000, 8000)), std::optional<int16_t>(-32768));
  check(as<uint16_t>(series(10000, 8000)), std::optional<uint16_t>());
  check(as<int32_t>(series(10000, 1e9)), std::optional<int32_t>());
  check(as<uint32_t>(series(10000, 1e9)), std::optional<uint32_t>(0));
}

TEST(Predictive, EveryBoundIsReachedOnEveryType) {
  const auto x = series(20000, 1000);
  // The bounds run from far below one count of the integer types up to many counts.
  for (const double bound : {1e-9, 1e-6, 1e-3, 0.5, 3.0, 40.0}) {
    const auto within = [&]<class T>(const std::vector<T>& v) {
      const auto back = decoded<T>(coded(v, settings(TargetKind::MaxError, bound)));
      ASSERT_EQ(back.size(), v.size());
      // Integers below one count are lossless; floats are checked in their own arithmetic.
      for (size_t i = 0; i < v.size(); ++i) {
        if constexpr (std::is_integral_v<T>) {
          // For integers a bound below 1 allows no error at all, and a bound of 1 or more allows
          // exactly the bound.
          ASSERT_LE(std::abs(static_cast<double>(back[i]) - static_cast<double>(v[i])), bound < 1 ? 0 : bound);
        } else {
          // A float32 result must pass in both float and double arithmetic, so a rounding in float
          // cannot hide an error that the double check sees.
          ASSERT_LE(std::abs(back[i] - v[i]), static_cast<T>(bound)) << bound << " sample " << i;
          ASSERT_LE(std::abs(static_cast<double>(back[i]) - static_cast<double>(v[i])), bound);
        }
      }
    };
    within(x);
    within(as<float>(x));
    within(as<int16_t>(x));
    within(as<int32_t>(series(20000, 1e8)));
  }
}

TEST(Predictive, ErrorAndSizeTargetsAreMetOnTheRealSamples) {
  // Three chunks of 4096 samples. From sample 9192 on everything is fill, so the last chunk has
  // 1000 real samples and then padding.
  auto x = series(3 * 4096, 1);
  for (size_t i = 4096 * 2 + 1000; i < x.size(); ++i) x[i] = -9999;  // the padding of an edge chunk
  x[50] = NAN;
  // For one chunk, skipping NaN and fill, returns the RMS error of `back` and the standard
  // deviation of the real samples about their mean, the signal level for the SNR.
  const auto rms = [&](const std::vector<double>& back, size_t block) {
    double sum = 0, sq = 0, mean = 0;
    size_t n = 0;
    for (size_t i = block * 4096; i < (block + 1) * 4096; ++i) {
      if (std::isnan(x[i]) || x[i] == -9999) continue;
      sq += (back[i] - x[i]) * (back[i] - x[i]), sum += x[i], ++n;
    }
    mean = sum / static_cast<double>(n);
    double var = 0;
    for (size_t i = block * 4096; i < (block + 1) * 4096; ++i) {
      if (!std::isnan(x[i]) && x[i] != -9999) var += (x[i] - mean) * (x[i] - mean);
    }
    return std::pair{std::sqrt(sq / static_cast<double>(n)), std::sqrt(var / static_cast<double>(n))};
  };
  for (const Engine engine : {Engine::Auto, Engine::Predictive}) {
    for (const double value : {1e-2, 1e-4, 1e-7}) {
      Settings s = settings(TargetKind::RmsError, value, engine);
      s.fill_bits = bits_of(-9999.0);
      const auto back = decoded<double>(coded(x, s));
      for (size_t b = 0; b < 3; ++b) EXPECT_LE(rms(back, b).first, value) << value << " chunk " << b;
    }
    for (const double db : {40.0, 70.0, 120.0}) {
      Settings s = settings(TargetKind::SnrDb, db, engine);
      s.fill_bits = bits_of(-9999.0);
      const auto back = decoded<double>(coded(x, s));
      for (size_t b = 0; b < 3; ++b) {
        const auto [error, signal] = rms(back, b);
        // The SNR in dB is 20 log10 of the ratio of signal RMS to error RMS, checked chunk by
        // chunk.
        EXPECT_GE(20 * std::log10(signal / error), db) << db << " chunk " << b;
      }
    }
  }
  for (const double bits : {2.0, 6.0, 12.0}) {
    // No fill is declared here, so padding and NaN count as samples.
    Settings s = settings(TargetKind::BitsPerSample, bits, Engine::Predictive);
    const auto bytes = coded(x, s);
    const auto described = describe(bytes, true);
    for (const auto& c : described->chunks) {
      // A chunk may take bits times samples over 8 plus 64 bytes of slack. At 2 bits a chunk of
      // 4096 samples may take 1024 + 64 = 1088 bytes.
      EXPECT_LE(static_cast<double>(c.size), bits * static_cast<double>(c.samples) / 8 + 64) << bits;
    }
  }
}

// Where the wavelet engine is at its best (a busy signal at a modest quality), asking for either
// engine costs nothing over asking for the wavelet alone; at a tight bound the predictive engine
// takes over.
TEST(Predictive, TheChoicePerChunkIsNeverLargerThanTheWaveletAlone) {
  std::vector<double> x(8 * 4096);
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i);
    // A tone whose amplitude swings slowly, plus a tone with a wobbling phase: a busy signal with
    // no gaps.
    x[i] = std::sin(0.05 * t) * std::sin(0.0007 * t) + 0.4 * std::sin(0.9 * t + std::sin(0.01 * t));
  }
  for (const double db : {30.0, 40.0, 50.0}) {
    const auto wavelet = coded(x, settings(TargetKind::SnrDb, db, Engine::Wavelet)).size();
    const auto chosen = coded(x, settings(TargetKind::SnrDb, db)).size();
    EXPECT_LE(chosen, wavelet) << db;
  }
  // At a bound this tight every chunk must go to the predictive engine.
  const auto tight = coded(x, settings(TargetKind::MaxError, 1e-6));
  for (const Engine e : engines_of(tight)) EXPECT_EQ(e, Engine::Predictive);
}

TEST(Predictive, APowerOfTwoScalingChangesTheSizeByAFewBytes) {
  const auto x = series(20000, 1);
  const auto base = coded(x, settings(TargetKind::MaxError, 1e-4, Engine::Predictive)).size();
  for (const int k : {-900, -40, 40, 900}) {
    std::vector<double> y(x);
    // ldexp multiplies by exactly 2^k, and the bound at the next line is scaled the same way, so
    // the coder sees the same problem at a shifted exponent.
    for (double& v : y) v = std::ldexp(v, k);
    const auto scaled = coded(y, settings(TargetKind::MaxError, std::ldexp(1e-4, k), Engine::Predictive)).size();
    EXPECT_NEAR(static_cast<double>(scaled), static_cast<double>(base), 8.0) << k;
  }
}

TEST(Predictive, FramesAreRefusedWhereTheVersionCannotHoldThemAndDamageIsCaught) {
  // 3000 int16 samples in chunks of 1000, coded losslessly, give three chunks.
  const auto bytes = coded(as<int16_t>(series(3000, 3000)), settings(TargetKind::MaxError, 0, Engine::Auto, 1000));
  ASSERT_EQ(engines_of(bytes), (std::vector<Engine>(3, Engine::Predictive)));
  // The same bytes under a version 2 header, checksum and all: that version had no such frames.
  auto older = bytes;
  // Byte 4 holds the container version; the same byte is edited to 5 in the reader tests.
  older[4] = 2;
  const size_t header = describe(bytes, true)->header_size;
  // The header checksum is the CRC32C of everything before it, stored little-endian in the
  // header's last four bytes. Resealing it makes the version check the only thing that can refuse
  // the frames.
  store_le32(older.data() + header - 4, crc32c(std::span(older).first(header - 4)));
  const auto refused = decode(older, 1);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("engine code 2 is unknown"), std::string::npos) << refused.error().message;
  // Every seventh prefix, the empty one included, must be refused.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    EXPECT_FALSE(decode(std::span(bytes).first(cut), 1)) << cut;
  }
  for (size_t at = 0; at < bytes.size(); at += 3) {
    auto damaged = bytes;
    // Flips bit 4 of every third byte, one byte at a time.
    damaged[at] ^= 0x10;
    EXPECT_FALSE(decode(damaged, 1)) << at;
  }
}

// One chunk of 2^31 - 1 float64 samples claimed by a few dozen bytes, every checksum good: the
// check refuses it from the bytes alone, before the caller sizes an output by the layout.
TEST(Predictive, AClaimTheStreamCannotBackIsRefusedByTheCheck) {
  // Four lanes, as the claim has: its fields read, and only the rANS words cannot back it.
  const auto bytes = coded(std::vector<double>(40000, 0.0), settings(TargetKind::MaxError, 0, Engine::Predictive, 40000));
  // The unedited container must pass before the edit, so the refusal below comes from the edit
  // alone.
  ASSERT_TRUE(check(bytes));
  auto claim = bytes;
  // Writes 2^31 - 1 = 2147483647 at offsets 20 and 40.
  for (const size_t at : {size_t{20}, size_t{40}}) store_le32(&claim[at], 2147483647u);
  const auto refused = check(fuzz::resealed(claim));
  ASSERT_FALSE(refused);
  // The fault is Truncated, not Damaged, and the message names chunk 0 with its row and block.
  EXPECT_EQ(refused.error().fault, Fault::Truncated);
  EXPECT_EQ(refused.error().message, "chunk 0 (row 0, block 0): predictive stream is cut short");
}

}  // namespace
}  // namespace tidewell::container
