// What comes back from a container: integers in their own type, fill values exactly, and chunks of
// any scale coded as well as the same chunk near 1 (the frame's mapping), while ordinary chunks keep
// the bare buffers the codec writes for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "src/chunk/element.hpp"
#include "src/common/byte_io.hpp"
#include "src/common/code_table.hpp"
#include "src/container/crc32c.hpp"
#include "src/engines/wavelet/buffer/write/compressor.hpp"
#include "src/container/read/reader.hpp"
#include "src/container/write/writer.hpp"

namespace tidewell::container {
namespace {

template <class T>
DType dtype_of() {
  for (const DTypeRow& row : kDTypes) {
    if (with_element(row.code, []<class U>(U) { return std::is_same_v<T, U>; })) return row.code;
  }
  return DType::Float64;
}

template <class T>
std::vector<uint8_t> encoded(const std::vector<T>& x, const Settings& s, uint64_t rows = 1) {
  const std::vector<uint64_t> shape{rows, x.size() / rows};
  auto out = encode(x.data(), dtype_of<T>(), shape, s);
  EXPECT_TRUE(out) << out.error().message;
  return out ? *out : std::vector<uint8_t>{};
}

template <class T>
std::vector<T> decoded(const std::vector<uint8_t>& bytes) {
  auto d = decode(bytes);
  EXPECT_TRUE(d) << d.error().message;
  if (!d) return {};
  EXPECT_EQ(d->layout.dtype, dtype_of<T>());
  std::vector<T> out(d->data.size() / sizeof(T));
  std::memcpy(out.data(), d->data.data(), d->data.size());
  return out;
}

Settings target(TargetKind kind, double value, uint64_t chunk = 1024) {
  Settings s;
  s.target = {kind, value};
  s.chunk_samples = chunk;
  return s;
}

std::vector<double> wave(size_t n, double amplitude, double offset = 0, uint32_t seed = 4) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 0.02);
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i);
    x[i] = offset + amplitude * (0.7 * std::sin(t / 37) + 0.3 * std::sin(t / 5.1) + noise(rng));
  }
  return x;
}

template <class T>
std::vector<T> as(const std::vector<double>& x) {
  std::vector<T> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    if constexpr (std::is_integral_v<T>) {
      const double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
      out[i] = static_cast<T>(std::clamp(std::round(x[i]), lo, hi));
    } else {
      out[i] = static_cast<T>(x[i]);
    }
  }
  return out;
}

template <class T>
double max_error(const std::vector<T>& a, const std::vector<T>& b) {
  double m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
  return m;
}

// Every integer type, over its whole range (the extremes clamp on the way back) and around an
// offset its float32 image cannot hold: each target is met on the integers a reader gets, down to
// exact ones (an error below 1) where 16-bit coefficients reach them.
template <class T>
void integers_meet_their_targets() {
  const double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
  const std::vector<std::vector<double>> signals = {wave(3000, (hi - lo) / 2 * 1.05, lo / 2 + hi / 2),
                                                    wave(3000, 40, hi - 100)};
  for (const auto& signal : signals) {
    const std::vector<T> x = as<T>(signal);
    const auto [least, most] = std::minmax_element(x.begin(), x.end());
    const double span = static_cast<double>(*most) - static_cast<double>(*least);
    for (const auto& [kind, value] : std::vector<std::pair<TargetKind, double>>{
             {TargetKind::MaxError, std::max(0.5, 3e-4 * span)},
             {TargetKind::MaxError, 3e-3 * span},
             {TargetKind::RmsError, std::max(0.5, 1e-4 * span)}}) {
      const auto back = decoded<T>(encoded(x, target(kind, value)));
      ASSERT_EQ(back.size(), x.size());
      if (kind == TargetKind::MaxError) {
        EXPECT_LE(max_error(back, x), value) << typeid(T).name() << " max_error=" << value;
      } else {
        for (size_t start = 0; start < x.size(); start += 1024) {
          double sum_sq = 0;
          const size_t end = std::min(x.size(), start + 1024);
          for (size_t i = start; i < end; ++i) sum_sq += std::pow(double(back[i]) - double(x[i]), 2);
          EXPECT_LE(std::sqrt(sum_sq / double(end - start)), value) << typeid(T).name();
        }
      }
    }
    const auto plain = decoded<T>(encoded(x, Settings{}));  // no target: rounded and clamped
    EXPECT_LT(max_error(plain, x), (hi - lo) / 100) << typeid(T).name();
  }
}

TEST(Integers, EveryTypeMeetsItsTargetsOnTheIntegersItGetsBack) {
  integers_meet_their_targets<int8_t>();
  integers_meet_their_targets<uint8_t>();
  integers_meet_their_targets<int16_t>();
  integers_meet_their_targets<uint16_t>();
  integers_meet_their_targets<int32_t>();
  integers_meet_their_targets<uint32_t>();
}

// An edge chunk padded with a fill value: the padding comes back exactly, every target is met on
// the real samples as if the padding were not there, and it costs a few bytes over the cheapest
// padding there is (the last real sample repeated, which a max_error bound sees as real samples
// met exactly).
TEST(Fill, PaddingIsRestoredAndLeftOutOfEveryMeasure) {
  const std::vector<double> real = wave(700, 2.0);
  std::vector<double> padded = real, edge = real;
  padded.resize(1024, -9999.0);
  edge.resize(1024, real.back());
  double mean = 0, power = 0;
  for (const double v : real) mean += v / 700;
  for (const double v : real) power += (v - mean) * (v - mean);
  for (const auto& [kind, value] : std::vector<std::pair<TargetKind, double>>{{TargetKind::MaxError, 1e-3},
                                                                               {TargetKind::RmsError, 1e-3},
                                                                               {TargetKind::SnrDb, 50},
                                                                               {TargetKind::BitsPerSample, 3}}) {
    const std::string where = "target " + std::to_string(static_cast<int>(kind));
    Settings s = target(kind, value);
    s.fill_bits = bits_of(-9999.0);
    const auto bytes = encoded(padded, s);
    const auto back = decoded<double>(bytes);
    const auto info = describe(bytes, true);
    for (size_t i = 700; i < 1024; ++i) ASSERT_EQ(bits_of(back[i]), bits_of(-9999.0)) << i;
    EXPECT_EQ(info->chunks[0].filled, 324u);
    EXPECT_EQ(info->layout.fill_bits, bits_of(-9999.0));
    double max_abs = 0, sum_sq = 0;
    for (size_t i = 0; i < 700; ++i) {
      max_abs = std::max(max_abs, std::abs(back[i] - real[i]));
      sum_sq += (back[i] - real[i]) * (back[i] - real[i]);
    }
    switch (kind) {
      case TargetKind::MaxError:
        EXPECT_LE(max_abs, value) << where;
        EXPECT_LE(bytes.size(), encoded(edge, target(kind, value)).size() + 8) << where;
        break;
      case TargetKind::RmsError: EXPECT_LE(std::sqrt(sum_sq / 700), value) << where; break;
      case TargetKind::SnrDb: EXPECT_GE(10 * std::log10(power / sum_sq), value) << where; break;
      default: EXPECT_LE(info->chunks[0].header.payload_len * 8.0 / 700, value) << where;
    }
  }
}

TEST(Fill, IsBitEqualInTheElementType) {
  // 0.0 is the fill, -0.0 a real sample; a NaN fill is a NaN gap.
  std::vector<double> x = wave(500, 1.0);
  for (size_t i = 0; i < 500; i += 7) x[i] = 0.0;
  for (size_t i = 3; i < 500; i += 11) x[i] = -0.0;
  Settings s = target(TargetKind::MaxError, 1e-3);
  s.fill_bits = bits_of(0.0);
  const auto bytes = encoded(x, s);
  const auto back = decoded<double>(bytes);
  size_t zeros = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    if (bits_of(x[i]) == 0) {
      ++zeros;
      ASSERT_EQ(bits_of(back[i]), 0u) << i;
    } else {
      ASSERT_LE(std::abs(back[i] - x[i]), 1e-3) << i;
    }
  }
  EXPECT_EQ(describe(bytes, true)->chunks[0].filled, zeros);

  std::vector<float> y(300, 1.5f);
  y[10] = y[11] = std::numeric_limits<float>::quiet_NaN();
  Settings nan_fill;
  nan_fill.fill_bits = bits_of(std::numeric_limits<float>::quiet_NaN());
  const auto info = describe(encoded(y, nan_fill), true);
  EXPECT_EQ(info->chunks[0].gap_samples, 2u);
  EXPECT_EQ(info->chunks[0].filled, 0u);

  std::vector<int16_t> z = as<int16_t>(wave(2000, 3000));
  for (size_t i = 1500; i < 2000; ++i) z[i] = -32768;
  Settings int_fill = target(TargetKind::MaxError, 2);
  int_fill.fill_bits = bits_of(int16_t{-32768});
  const auto z_back = decoded<int16_t>(encoded(z, int_fill));
  EXPECT_EQ(z_back, [&] {
    auto expected = z_back;
    for (size_t i = 1500; i < 2000; ++i) expected[i] = -32768;
    return expected;
  }());
  EXPECT_LE(max_error(z_back, z), 2);
}

// Values that mark missing samples without being declared: each chunk's own sentinel comes back
// exactly whatever the target and engine, while values that merely repeat or lie a little apart
// (a clipped rail, a square wave, an outlier within reach of the rest) are coded as samples.
struct SentinelCase {
  const char* name;
  std::vector<double> x;
  bool int16;
  uint64_t kept;  // samples described as the sentinel's, over all chunks
};

std::vector<SentinelCase> sentinel_cases() {
  std::vector<SentinelCase> cases;
  auto readings = wave(3000, 20, 1000);  // a netCDF _FillValue where data were missing
  for (size_t i = 100; i < 400; ++i) readings[i] = -9999;
  readings[2500] = -9999;
  cases.push_back({"fill value below", readings, false, 301});
  for (size_t i = 2000; i < 2040; ++i) readings[i] = std::numeric_limits<double>::quiet_NaN();
  cases.push_back({"beside NaN gaps", readings, false, 301});
  auto zero_based = wave(3000, 20, 30);  // counts from zero, a sentinel far above
  for (double& v : zero_based) v = std::max(0.0, v);
  for (size_t i = 0; i < 3000; i += 301) zero_based[i] = 32767;
  cases.push_back({"counts from zero", zero_based, true, 10});
  auto high = wave(3000, 2, 35);
  for (size_t i = 0; i < 3000; i += 97) high[i] = 9.96921e36;
  cases.push_back({"netCDF default above", high, false, 31});
  auto counts = wave(3000, 300);
  for (size_t i = 1000; i < 1033; ++i) counts[i] = 32767;
  cases.push_back({"counts at the top of int16", counts, true, 33});
  auto clipped = wave(3000, 3000);
  for (double& v : clipped) v = std::min(v, 1500.0);  // a rail next to the rest
  cases.push_back({"clipped", clipped, true, 0});
  std::vector<double> square(3000);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 ? 1.0 : -1.0;
  cases.push_back({"square wave", square, false, 0});
  auto spike = wave(3000, 20);
  spike[700] = 50;  // beyond the rest, but within twice their range
  cases.push_back({"near outlier", spike, false, 0});
  return cases;
}

template <class T>
void expect_sentinels_kept(const SentinelCase& c, const Settings& s, double bound) {
  const auto x = as<T>(c.x);
  const auto bytes = encoded(x, s);
  const auto back = decoded<T>(bytes);
  ASSERT_EQ(back.size(), x.size());
  uint64_t kept = 0;
  const auto described = describe(bytes, true);  // held: the loop reads into it
  for (const ChunkInfo& chunk : described->chunks) kept += chunk.sentinels;
  EXPECT_EQ(kept, c.kept) << c.name;
  for (size_t i = 0; i < x.size(); ++i) {
    const double v = static_cast<double>(x[i]);
    if (std::isnan(v)) {
      ASSERT_TRUE(std::isnan(static_cast<double>(back[i]))) << c.name << " " << i;
    } else if (c.kept && (v == -9999 || v == 9.96921e36 || v == 32767)) {
      ASSERT_EQ(bits_of(back[i]), bits_of(x[i])) << c.name << " " << i;
    } else {
      ASSERT_LE(std::abs(static_cast<double>(back[i]) - v), bound * (1 + 1e-6)) << c.name << " " << i;
    }
  }
}

TEST(Sentinels, KeptExactlyWhereTheyStandFarOutside) {
  for (const SentinelCase& c : sentinel_cases()) {
    for (const Engine engine : {Engine::Auto, Engine::Wavelet, Engine::Predictive}) {
      Settings s = target(TargetKind::MaxError, c.int16 ? 3 : 0.01);
      s.engine = engine;
      if (c.int16) {
        expect_sentinels_kept<int16_t>(c, s, 3);
      } else {
        expect_sentinels_kept<double>(c, s, 0.01);
      }
    }
  }
}

TEST(Sentinels, AGapRecordWithABadSentinelIsRefused) {
  std::vector<double> x = wave(400, 1.0);
  x[5] = x[6] = -9999;
  auto bytes = encoded(x, target(TargetKind::MaxError, 1e-3, 400));
  const size_t frame = describe(bytes, true)->header_size;
  // The body: one run (count 1, skip 5, code (2 - 1) * 5 + 4 = 9), then the sentinel's 8 bytes.
  const size_t body = frame + kFramePrefixSize;
  ASSERT_EQ(std::vector<uint8_t>(bytes.begin() + body, bytes.begin() + body + 3), (std::vector<uint8_t>{1, 5, 9}));
  const auto resealed = [&](std::vector<uint8_t> b) {
    const uint32_t size = load_le32(b.data() + frame);
    const std::array<uint8_t, 8> index{};
    const uint32_t crc = crc32c(std::span(b).subspan(body, size), crc32c(index));
    for (int i = 0; i < 4; ++i) b[frame + 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    return decode(b);
  };
  auto infinite = bytes;
  const uint64_t inf_bits = bits_of(std::numeric_limits<double>::infinity());
  for (int i = 0; i < 8; ++i) infinite[body + 3 + i] = static_cast<uint8_t>(inf_bits >> (8 * i));
  const auto refused = resealed(infinite);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("sentinel is not a finite value"), std::string::npos)
      << refused.error().message;
  EXPECT_TRUE(resealed(bytes));  // the resealing itself is sound
}

// A chunk scaled by any factor is coded as well, relative to its range, as the chunk itself: by a
// power of two exactly the same coding, by any other factor within a few bytes.
TEST(Mapping, NoAbsoluteScale) {
  const std::vector<double> base = wave(4096, 1.0);
  for (const bool float32 : {false, true}) {
    for (const bool with_target : {false, true}) {
      const auto coded = [&](double factor) {
        std::vector<double> x(base);
        for (double& v : x) v *= factor;
        Settings s = with_target ? target(TargetKind::MaxError, 1e-3 * factor, 4096) : Settings{};
        const auto bytes = float32 ? encoded(as<float>(x), s) : encoded(x, s);
        double error = 0;
        if (float32) {
          error = max_error(decoded<float>(bytes), as<float>(x));
        } else {
          error = max_error(decoded<double>(bytes), x);
        }
        return std::pair{bytes.size(), error / factor};
      };
      const auto [size, error] = coded(1.0);
      std::vector<double> factors = {0x1p-20, 1e-6, 1e-30, 1e30};
      if (!float32) factors.insert(factors.end(), {1e300, 1e-300});
      for (const double factor : factors) {
        const auto [scaled_size, scaled_error] = coded(factor);
        const std::string where = std::string(float32 ? "float32" : "float64") + (with_target ? " target" : "") +
                                  " factor " + std::to_string(factor);
        EXPECT_NEAR(static_cast<double>(scaled_size), static_cast<double>(size), 0.01 * static_cast<double>(size))
            << where;
        EXPECT_NEAR(scaled_error, error, 0.05 * error) << where;
        if (factor == 0x1p-20) {
          EXPECT_EQ(scaled_size, size) << where;
        }
      }
    }
  }
}

TEST(Mapping, VariationOnTopOfAMagnitudeIsKept) {
  std::vector<double> x(5000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 1000 + 1e-7 * std::sin(static_cast<double>(i) / 40);
  const auto bytes = encoded(x, target(TargetKind::MaxError, 1e-10, 5000));
  EXPECT_LE(max_error(decoded<double>(bytes), x), 1e-10);
  EXPECT_NE(describe(bytes, true)->chunks[0].mapping.offset, 0.0);
  const auto plain = decoded<double>(encoded(x, Settings{}));
  EXPECT_LE(max_error(plain, x), 1e-9);  // the options' precision, relative to the variation

  // Constant chunks come back exactly, whatever float32 can hold.
  for (const double v : {0.1, 1e300, -3.0, 1e-310}) {
    const std::vector<double> flat(100, v);
    EXPECT_EQ(decoded<double>(encoded(flat, Settings{})), flat) << v;
  }
}

// Ordinary chunks are coded as they are: the frame holds no mapping and exactly the bare buffer
// that compress writes for the samples.
TEST(Mapping, OrdinaryChunksKeepTheirBareBuffers) {
  const std::vector<double> x = wave(3000, 5.0, 2.0);
  const auto same = [&](const std::vector<uint8_t>& bytes, const std::vector<float>& samples, const char* what) {
    const auto checked = check(bytes);
    ASSERT_TRUE(checked) << what;
    const Frame& frame = checked->frames[0];
    EXPECT_EQ(frame.wavelet.mapping.exponent, 0) << what;
    EXPECT_EQ(frame.wavelet.mapping.offset, 0.0) << what;
    const auto bare = compress(samples.data(), samples.size(), CompressionOptions{});
    ASSERT_TRUE(bare);
    EXPECT_EQ(std::vector<uint8_t>(frame.wavelet.buffer.begin(), frame.wavelet.buffer.end()), *bare) << what;
  };
  same(encoded(x, Settings{}), as<float>(x), "float64");
  same(encoded(as<float>(x), Settings{}), as<float>(x), "float32");
  const auto counts = as<int16_t>(wave(3000, 9000));
  same(encoded(counts, Settings{}), as<float>(std::vector<double>(counts.begin(), counts.end())), "int16");
}

}  // namespace
}  // namespace tidewell::container
