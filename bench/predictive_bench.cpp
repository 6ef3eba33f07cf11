// The predictive engine on a raw sample file, for bench/predictive_peers.py: for each bound, the
// coded size, the quality and the fastest of several encode and decode calls (one thread, CPU
// time). Every decoded sample is checked against the bound; a violation ends the run.
// Usage: predictive_bench <file> <float32|float64|int8|uint8|int16|uint16|int32|uint32> <repeats>
//                         <max_error>...
// Prints one line per bound: max_error bytes snr_db max_abs_error encode_seconds decode_seconds
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "src/engines/predictive/read/decode.hpp"
#include "src/engines/predictive/write/encode.hpp"

using namespace tidewell::predictive;

namespace {

// Reads the calling thread's CPU clock, so time spent in other threads or while blocked is not
// counted. Seconds and nanoseconds are combined into one double.
double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Maps the command-line type name to a SampleType. On an unknown name, `type` is left untouched
// and false is returned.
bool type_named(const std::string& name, SampleType& type) {
  const std::pair<const char*, SampleType> names[] = {
      {"float32", SampleType::Float32}, {"float64", SampleType::Float64}, {"int8", SampleType::Int8},
      {"uint8", SampleType::UInt8},     {"int16", SampleType::Int16},     {"uint16", SampleType::UInt16},
      {"int32", SampleType::Int32},     {"uint32", SampleType::UInt32}};
  for (const auto& [n, t] : names) {
    if (name == n) {
      type = t;
      return true;
    }
  }
  return false;
}

// Each value is read with memcpy, so the char buffer needs no alignment. Trailing bytes short of
// one sample are dropped: 10 bytes read as int32 give 2 values.
template <class T>
std::vector<double> as_doubles(const std::vector<char>& bytes) {
  std::vector<double> out(bytes.size() / sizeof(T));
  for (size_t i = 0; i < out.size(); ++i) {
    T v;
    std::memcpy(&v, bytes.data() + i * sizeof(T), sizeof(T));
    out[i] = static_cast<double>(v);
  }
  return out;
}

std::vector<double> doubles(const std::vector<char>& bytes, SampleType type) {
  // with_sample_type calls the lambda with a type_identity of the element type, which instantiates
  // as_doubles for it.
  return with_sample_type(type, [&]<class T>(std::type_identity<T>) { return as_doubles<T>(bytes); });
}

// The bound as the engine promises it: in double, and for float32 also in float32 arithmetic.
bool within(const std::vector<char>& in, const std::vector<char>& out, SampleType type, double bound) {
  // A zero bound, or an integer type with a bound below 1, demands byte-identical output. For
  // example, int16 at bound 0.5 is compared byte by byte, since any change moves a sample by at
  // least 1.
  if (bound == 0 || (!is_float(type) && bound < 1)) return in == out;
  if (type == SampleType::Float32) {
    const size_t n = in.size() / 4;
    for (size_t i = 0; i < n; ++i) {
      float a, b;
      std::memcpy(&a, in.data() + 4 * i, 4);
      std::memcpy(&b, out.data() + 4 * i, 4);
      // Written as !(d <= bound) so that a NaN difference also fails. Float32 data then falls
      // through to the double check below, so it must pass both.
      if (!(std::fabs(a - b) <= static_cast<float>(bound))) return false;
    }
  }
  const auto a = doubles(in, type), b = doubles(out, type);
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(std::fabs(a[i] - b[i]) <= bound)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  SampleType type;
  // At least one bound must follow the file, type and repeat count; a usage error exits with 2.
  if (argc < 5 || !type_named(argv[2], type)) {
    std::fprintf(stderr, "usage: predictive_bench <file> <type> <repeats> <max_error>...\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  // The whole file is read into memory. An unopenable file yields empty input, so n is 0.
  const std::vector<char> in((std::istreambuf_iterator<char>(file)), {});
  const size_t n = in.size() / sample_size(type);
  // A non-numeric or non-positive repeat count becomes 1.
  const int repeats = std::max(1, std::atoi(argv[3]));
  const auto x = doubles(in, type);
  double mean = 0;
  for (const double v : x) mean += v;
  // max(n, 1) avoids dividing by zero on an empty file. `variance` stays an undivided sum of
  // squares, which suits the SNR below because noise is summed the same way.
  mean /= static_cast<double>(std::max<size_t>(n, 1));
  double variance = 0;
  for (const double v : x) variance += (v - mean) * (v - mean);

  for (int a = 4; a < argc; ++a) {
    const double bound = std::strtod(argv[a], nullptr);
    // The output buffer has the input's size, and each repeat's decode overwrites it.
    std::vector<char> out(in.size());
    double encode = std::numeric_limits<double>::infinity(), decode = encode;
    size_t bytes = 0;
    for (int r = 0; r < repeats; ++r) {
      const double t0 = cpu_seconds();
      const auto stream = tidewell::predictive::encode(in.data(), type, n, bound);
      const double t1 = cpu_seconds();
      if (!stream) {
        std::fprintf(stderr, "encode failed at %g\n", bound);
        return 1;
      }
      const auto decoded = tidewell::predictive::decode(*stream, type, n, out.data());
      const double t2 = cpu_seconds();
      if (!decoded) {
        std::fprintf(stderr, "decode failed at %g\n", bound);
        return 1;
      }
      // Keeps the fastest encode and decode over the repeats. The byte count comes from the last
      // repeat.
      encode = std::min(encode, t1 - t0);
      decode = std::min(decode, t2 - t1);
      bytes = stream->size();
    }
    // The bound is checked once, on the output of the last repeat's decode.
    if (!within(in, out, type, bound)) {
      std::fprintf(stderr, "bound %g broken\n", bound);
      return 1;
    }
    const auto y = doubles(out, type);
    double noise = 0, largest = 0;
    for (size_t i = 0; i < n; ++i) {
      noise += (x[i] - y[i]) * (x[i] - y[i]);
      largest = std::max(largest, std::fabs(x[i] - y[i]));
    }
    // SNR is 10 * log10 of summed squared deviation over summed squared error: 1000 over 1 gives
    // 30 dB. A lossless result prints as inf.
    const double snr = noise == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(variance / noise);
    std::printf("%.17g %zu %.6f %.17g %.9f %.9f\n", bound, bytes, snr, largest, encode, decode);
  }
  return 0;
}
