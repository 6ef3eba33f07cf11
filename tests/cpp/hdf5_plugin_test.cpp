// The HDF5 plugin's C entry points, loaded as HDF5 loads them, with this program standing in for
// HDF5: it exports the few HDF5 functions the plugin looks up in its caller, over one fake
// dataset creation property list and element type.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hdf5/hdf5_abi.hpp"
#include "hdf5/parameters.hpp"
#include "src/container/read/reader.hpp"

using namespace tidewell::hdf5;
namespace h5 = tidewell::hdf5::abi;
using h5::hid_t;

namespace {

// Holds all the state behind the exported HDF5 functions below, which read or write it and ignore
// the ids they are passed. The defaults describe a chunked little-endian float64 dataset whose
// pipeline holds only this filter, and fresh() restores them before each case.
struct FakeHdf5 {
  int type_class = h5::kClassFloat;
  // Also the number of bytes H5Pget_fill_value copies out of fill, so it must stay at most 8.
  size_t type_size = 8;
  int type_order = h5::kOrderLittleEndian;
  int type_sign = h5::kSignTwos;
  // Left empty, H5Pget_chunk fails with -1, as it would for a dataset that is not chunked.
  std::vector<h5::hsize_t> chunk;
  unsigned flags = 1;
  // The words H5Pget_filter_by_id2 hands to the plugin and H5Pmodify_filter replaces. The tests
  // read set_local's result here.
  std::vector<unsigned> cd_values;
  // The pipeline in writing order, by id and name; kFilterId stands for this plugin.
  std::vector<std::pair<int, std::string>> pipeline{{kFilterId, "tidewell"}};
  int fill_status = 1;  // H5D_FILL_VALUE_DEFAULT
  int fill_time = 2;    // H5D_FILL_TIME_IFSET
  uint64_t fill = 0;    // the fill value's bytes, little-endian
  // Every message H5Epush2 formatted, in push order. Tests expect exactly one for each refusal.
  std::vector<std::string> errors;
};
// A single global, because the exported C functions carry no context the plugin could pass back to
// them.
FakeHdf5 fake;

}  // namespace

extern "C" {
// All four type queries answer for the one element type, whatever id they are given.
int H5Tget_class(hid_t) { return fake.type_class; }
size_t H5Tget_size(hid_t) { return fake.type_size; }
int H5Tget_order(hid_t) { return fake.type_order; }
int H5Tget_sign(hid_t) { return fake.type_sign; }
// Copies at most max_rank extents but returns the full rank. For example, chunk {3, 500} with
// max_rank 1 writes 3 and returns 2.
int H5Pget_chunk(hid_t, int max_rank, h5::hsize_t dims[]) {
  if (fake.chunk.empty()) return -1;
  for (size_t i = 0; i < fake.chunk.size() && i < static_cast<size_t>(max_rank); ++i) dims[i] = fake.chunk[i];
  return static_cast<int>(fake.chunk.size());
}
// Answers only for this plugin's id. count goes in as the room in values and comes out as the
// number of words the fake holds, so a caller with room for 2 of 5 words gets 2 copied and learns
// 5.
h5::herr_t H5Pget_filter_by_id2(hid_t, int id, unsigned* flags, size_t* count, unsigned values[], size_t, char[],
                                 unsigned*) {
  if (id != kFilterId) return -1;
  *flags = fake.flags;
  for (size_t i = 0; i < fake.cd_values.size() && i < *count; ++i) values[i] = fake.cd_values[i];
  *count = fake.cd_values.size();
  return 0;
}
// The pipeline's length, which the plugin can walk with H5Pget_filter2 to see what stands ahead of
// it.
int H5Pget_nfilters(hid_t) { return static_cast<int>(fake.pipeline.size()); }
// An index past the pipeline fails with -1. Otherwise the filter's name is copied, cut to namelen
// by snprintf, and its id is returned. count is set to 0, so no parameters are reported.
int H5Pget_filter2(hid_t, unsigned index, unsigned*, size_t* count, unsigned[], size_t namelen, char name[],
                   unsigned*) {
  if (index >= fake.pipeline.size()) return -1;
  *count = 0;
  std::snprintf(name, namelen, "%s", fake.pipeline[index].second.c_str());
  return fake.pipeline[index].first;
}
h5::herr_t H5Pfill_value_defined(hid_t, int* status) {
  *status = fake.fill_status;
  return 0;
}
h5::herr_t H5Pget_fill_time(hid_t, int* time) {
  *time = fake.fill_time;
  return 0;
}
// Copies the first type_size bytes of fill. On a little-endian host a float32 fill is therefore
// its low 32 bits, which is why the tests store one via bit_cast<uint32_t>.
h5::herr_t H5Pget_fill_value(hid_t, hid_t, void* value) {
  std::memcpy(value, &fake.fill, fake.type_size);
  return 0;
}
// Replaces flags and words wholesale, so after set_local cd_values holds exactly the set the
// plugin wrote back.
h5::herr_t H5Pmodify_filter(hid_t, int id, unsigned flags, size_t count, const unsigned values[]) {
  if (id != kFilterId) return -1;
  fake.flags = flags;
  fake.cd_values.assign(values, values + count);
  return 0;
}
// Formats the message into 1024 bytes, cutting anything longer, and ignores the class and error
// ids.
h5::herr_t H5Epush2(hid_t, const char*, const char*, unsigned, hid_t, hid_t, hid_t, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fake.errors.emplace_back(text);
  return 0;
}
// The error class and message ids the plugin passes to H5Epush2. That function ignores them, so
// their values matter to no check here.
hid_t H5E_ERR_CLS_g = 1, H5E_PLINE_g = 2, H5E_CANTFILTER_g = 3;
}

namespace {

// Loads the plugin on the first call only, through a function-local static. RTLD_NOW resolves
// every symbol at load, including the HDF5 functions exported above, and RTLD_LOCAL keeps the
// plugin's own symbols out of the global scope. EXPECT is used rather than ASSERT because gtest's
// ASSERT cannot return from a lambda that yields a value.
const h5::FilterClass& filter_class() {
  static const h5::FilterClass* cls = [] {
    void* plugin = dlopen(TIDEWELL_HDF5_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(plugin, nullptr) << dlerror();
    const auto type = reinterpret_cast<int (*)()>(dlsym(plugin, "H5PLget_plugin_type"));
    const auto info = reinterpret_cast<const void* (*)()>(dlsym(plugin, "H5PLget_plugin_info"));
    EXPECT_EQ(type(), h5::kPluginTypeFilter);
    return static_cast<const h5::FilterClass*>(info());
  }();
  return *cls;
}

// The coding words for a target and an engine. The defaults are a value-initialized TargetKind
// with value 0 and the Auto engine.
std::vector<unsigned> coding(tidewell::TargetKind kind = {}, double value = 0,
                             tidewell::container::Engine engine = tidewell::container::Engine::Auto) {
  Coding c;
  c.target = {kind, value};
  c.engine = engine;
  return coding_words(c);
}

// A fresh fake dataset with the caller's words and this chunk shape, of float64.
void fresh(std::vector<unsigned> given = {2}, std::vector<h5::hsize_t> chunk = {100}) {
  // Resets the whole struct first, so the pipeline, fill settings and errors of an earlier case
  // cannot leak into this one.
  fake = FakeHdf5{};
  fake.cd_values = std::move(given);
  fake.chunk = std::move(chunk);
}

// set_local on a fresh fake dataset: 0 on success, the error pushed otherwise.
int set_local(std::vector<unsigned> given, std::vector<h5::hsize_t> chunk, size_t size = 8) {
  fresh(std::move(given), std::move(chunk));
  fake.type_size = size;
  // The three ids are arbitrary, since every fake function ignores its ids.
  return filter_class().set_local(1, 2, 3);
}

// Runs the filter on a malloc'd copy of `input` as HDF5 would: the output, or empty on failure.
std::vector<uint8_t> run(bool reverse, std::span<const uint8_t> input) {
  // size is in/out: it starts as the allocation and comes back as the size of whatever buffer the
  // filter leaves.
  size_t size = input.size();
  // Allocated with malloc because HDF5 filters may free *buf and hand back a new one. That is also
  // why buf is read again after the call.
  void* buf = std::malloc(size);
  std::memcpy(buf, input.data(), size);
  const size_t n = filter_class().filter(reverse ? h5::kFlagReverse : 0, fake.cd_values.size(),
                                         fake.cd_values.data(), input.size(), &size, &buf);
  // The filter returns the count of valid bytes, with 0 meaning failure, so a failed pass yields
  // an empty vector.
  std::vector<uint8_t> out(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + n);
  // The buffer's size must cover the valid bytes the filter reported.
  EXPECT_GE(size, n);
  std::free(buf);
  return out;
}

// A view of the vector's storage, valid only while v lives and is not resized.
template <class T>
std::span<const uint8_t> bytes_of(const std::vector<T>& v) {
  return {reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof(T)};
}

// Reads whole 8-byte groups as doubles and drops any trailing partial group.
std::vector<double> decoded_doubles(const std::vector<uint8_t>& bytes) {
  std::vector<double> out(bytes.size() / 8);
  std::memcpy(out.data(), bytes.data(), out.size() * 8);
  return out;
}

// A float32 chunk through the filter and back, as the fake dataset's words code it.
std::vector<float> filtered_and_back(const std::vector<float>& x) {
  const auto stored = run(false, bytes_of(x));
  EXPECT_FALSE(stored.empty()) << (fake.errors.empty() ? "" : fake.errors.front());
  const auto back = run(true, stored);
  std::vector<float> out(back.size() / 4);
  std::memcpy(out.data(), back.data(), out.size() * 4);
  return out;
}

TEST(Hdf5Plugin, DeclaresTheFilterClass) {
  const h5::FilterClass& cls = filter_class();
  EXPECT_EQ(cls.version, h5::kClassVersion);
  EXPECT_EQ(cls.id, kFilterId);
  EXPECT_STREQ(cls.name, "tidewell");
  EXPECT_TRUE(cls.encoder_present && cls.decoder_present);
  // A null can_apply means HDF5 runs no applicability check, so set_local has to make every
  // refusal.
  EXPECT_EQ(cls.can_apply, nullptr);
}

// The words set_local appends: element type, fill flag and value, rank and chunk shape.
std::vector<unsigned> with_dataset(std::vector<unsigned> words, unsigned dtype, uint64_t fill,
                                   std::vector<unsigned> chunk) {
  // The fill flag is always 1, and the fill value is split into its low and then its high 32 bits.
  // For example, fill 7 becomes 7, 0, and chunk {3, 500} becomes 2, 3, 500.
  words.insert(words.end(), {dtype, 1, static_cast<unsigned>(fill), static_cast<unsigned>(fill >> 32),
                             static_cast<unsigned>(chunk.size())});
  words.insert(words.end(), chunk.begin(), chunk.end());
  return words;
}

TEST(Hdf5Plugin, SetLocalRecordsElementTypeFillValueAndChunkShape) {
  using tidewell::TargetKind;
  // A float32 dataset (size 4) records element type code 1 with a zero fill, which is the default
  // time and status.
  ASSERT_EQ(set_local({2}, {3, 500}, 4), 0) << fake.errors.front();
  EXPECT_EQ(fake.cd_values, with_dataset(coding(), 1, 0, {3, 500}));
  // set_local leaves the filter's flags as they were.
  EXPECT_EQ(fake.flags, 1u);
  // Layout 1 words, as files and scripts of earlier versions give them, are set up in layout 2.
  ASSERT_EQ(set_local({1}, {3, 500}, 4), 0);
  EXPECT_EQ(fake.cd_values, with_dataset(coding(), 1, 0, {3, 500}));

  // Words copied from another dataset get this dataset's type, fill value and shape.
  const auto copied = with_dataset(coding(TargetKind::MaxError, 0.25), 1, 7, {3, 500});
  // The copied set claims float32, fill 7 and shape {3, 500}. On the default float64 dataset with
  // chunk {64}, its tail is replaced with code 2, fill 0 and {64}, while the coding words and
  // their 0.25 target survive.
  ASSERT_EQ(set_local(copied, {64}), 0);
  EXPECT_EQ(fake.cd_values, with_dataset(coding(TargetKind::MaxError, 0.25), 2, 0, {64}));
  ASSERT_TRUE(parse(fake.cd_values));
  EXPECT_EQ(parse(fake.cd_values)->coding.target.value, 0.25);
}

// Every element type the container codes, as HDF5 describes it.
TEST(Hdf5Plugin, SetLocalRecordsEveryElementType) {
  using tidewell::DType;
  struct Case {
    int type_class;
    size_t size;
    int sign, order;
    DType expected;
  };
  for (const Case& c : std::vector<Case>{{h5::kClassFloat, 4, 1, 0, DType::Float32},
                                         {h5::kClassFloat, 8, 1, 0, DType::Float64},
                                         {h5::kClassInteger, 1, 1, 0, DType::Int8},
                                         {h5::kClassInteger, 1, 0, 1, DType::UInt8},  // a byte's order is moot
                                         {h5::kClassInteger, 2, 1, 0, DType::Int16},
                                         {h5::kClassInteger, 2, 0, 0, DType::UInt16},
                                         {h5::kClassInteger, 4, 1, 0, DType::Int32},
                                         {h5::kClassInteger, 4, 0, 0, DType::UInt32}}) {
    // Reset for every row, so the type fields of the previous case cannot carry over.
    fresh();
    fake.type_class = c.type_class;
    fake.type_size = c.size;
    fake.type_sign = c.sign;
    fake.type_order = c.order;
    ASSERT_EQ(filter_class().set_local(1, 2, 3), 0) << fake.errors.front();
    EXPECT_EQ(parse(fake.cd_values)->dtype, c.expected);
  }
}

// The fill value is what HDF5 pads a chunk with past the dataset's edge: zeros when the dataset
// has none, or never writes it.
TEST(Hdf5Plugin, SetLocalRecordsWhatHdf5PadsChunksWith) {
  struct Case {
    size_t size;
    int status, time;
    uint64_t fill, recorded;
  };
  // NetCDF's default double fill, kept as its bits.
  const uint64_t netcdf_fill = std::bit_cast<uint64_t>(9.969209968386869e36);
  const uint64_t minus_9999 = std::bit_cast<uint32_t>(-9999.0f);
  // Rows are element size, fill status, fill time, the fill HDF5 reports, and what must be
  // recorded. Under HDF5's enums, only a user-defined fill (status 2) written at allocation (time
  // 0) or if set (time 2) is recorded. A default or undefined status, or the never time (1),
  // records 0 even when the reported fill is -9999.
  for (const Case& c : std::vector<Case>{{8, 2, 2, netcdf_fill, netcdf_fill},
                                         {4, 2, 0, minus_9999, minus_9999},
                                         {4, 1, 2, 0, 0},
                                         {4, 0, 2, minus_9999, 0},
                                         {4, 2, 1, minus_9999, 0}}) {
    fresh();
    fake.type_size = c.size;
    fake.fill_status = c.status;
    fake.fill_time = c.time;
    fake.fill = c.fill;
    ASSERT_EQ(filter_class().set_local(1, 2, 3), 0);
    const auto p = parse(fake.cd_values);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->fill_bits, c.recorded) << c.status << " " << c.time;
  }
}

TEST(Hdf5Plugin, SetLocalRefusesAFilterAheadOfItButNotBehind) {
  // This filter may have others behind it, but any filter ahead of it is refused with one message
  // naming the first of them.
  for (const auto& [pipeline, accepted] : std::vector<std::pair<std::vector<std::pair<int, std::string>>, bool>>{
           {{{kFilterId, "tidewell"}, {3, "fletcher32"}, {1, "deflate"}}, true},
           {{{2, "shuffle"}, {kFilterId, "tidewell"}}, false},
           {{{5, "nbit"}, {kFilterId, "tidewell"}}, false},
           {{{32015, ""}, {kFilterId, "tidewell"}, {3, "fletcher32"}}, false}}) {
    fresh();
    fake.pipeline = pipeline;
    EXPECT_EQ(filter_class().set_local(1, 2, 3), accepted ? 0 : -1);
    if (accepted) continue;
    ASSERT_EQ(fake.errors.size(), 1u);
    // A filter with an empty name is named by its id instead.
    const std::string named = pipeline.front().second.empty() ? "filter 32015" : pipeline.front().second;
    EXPECT_TRUE(fake.errors.front().starts_with("tidewell filter: " + named)) << fake.errors.front();
    EXPECT_NE(fake.errors.front().find("comes before tidewell in the dataset's pipeline"), std::string::npos);
  }
}

TEST(Hdf5Plugin, SetLocalRefusesWhatItCannotCode) {
  // Returns the single error, or a sentinel string when there are zero or several, so a wrong
  // count shows up as a mismatch of messages.
  const auto refusal = [](std::vector<unsigned> given, std::vector<h5::hsize_t> chunk, size_t size,
                          int type_class = h5::kClassFloat, int order = h5::kOrderLittleEndian) {
    fresh(std::move(given), std::move(chunk));
    fake.type_size = size;
    fake.type_class = type_class;
    fake.type_order = order;
    EXPECT_EQ(filter_class().set_local(1, 2, 3), -1);
    return fake.errors.size() == 1 ? fake.errors.front() : std::string("no single error");
  };
  auto bad_scale = coding();
  // Scale must lie in 6 to 12, so 13 is refused.
  bad_scale[word::kScale] = 13;
  auto bad_engine = coding();
  bad_engine[word::kEngine] = 3;
  auto bad_target = coding(tidewell::TargetKind::RmsError, -1);
  EXPECT_EQ(refusal({2}, {100}, 8, h5::kClassInteger),
            "tidewell filter: the dataset's elements must be little-endian float32, float64, int8, uint8, int16, "
            "uint16, int32 or uint32 [invalid_setting]");
  // A big-endian float64 and an element of 2 bytes both fall outside the supported types, so they
  // get the same message as the integer case above.
  EXPECT_EQ(refusal({2}, {100}, 8, h5::kClassFloat, 1), refusal({2}, {100}, 2));
  EXPECT_EQ(refusal({2}, {100}, 4, 2), refusal({2}, {100}, 2));  // H5T_TIME
  EXPECT_EQ(refusal({2}, {}, 8), "tidewell filter: the dataset must be chunked [invalid_setting]");
  EXPECT_EQ(refusal({3}, {100}, 8),
            "tidewell filter parameters: layout version 3 is unknown; this plugin reads 1 and 2 [invalid_setting]");
  EXPECT_EQ(refusal({}, {100}, 8),
            "tidewell filter parameters: none given; the first word is the layout version, 2 (or 1) "
            "[invalid_setting]");
  // The caller gives either the layout word alone or the full coding set. Here 3 words for layout
  // 2 and 8 for layout 1 are neither.
  EXPECT_EQ(refusal({2, 1, 11}, {100}, 8),
            "tidewell filter parameters: 3 words; give 1 (the defaults) or 10 for layout 2 [invalid_setting]");
  EXPECT_EQ(refusal({1, 1, 11, 0, 255, 0, 0, 0}, {100}, 8),
            "tidewell filter parameters: 8 words; give 1 (the defaults) or 9 for layout 1 [invalid_setting]");
  EXPECT_EQ(refusal(bad_scale, {100}, 8), "tidewell filter parameters: scale 13 is not 6 to 12 [invalid_setting]");
  EXPECT_EQ(refusal(bad_engine, {100}, 8), "tidewell filter parameters: engine code 3 [invalid_setting]");
  EXPECT_NE(refusal(bad_target, {100}, 8).find("target value is not positive"), std::string::npos);
  // 0 is a target value only for max_error, where it asks for no loss.
  EXPECT_NE(refusal(coding(tidewell::TargetKind::RmsError, 0), {100}, 8).find("not positive"),
            std::string::npos);
  // A max_error of 0 is accepted and asks for no loss.
  EXPECT_EQ(set_local(coding(tidewell::TargetKind::MaxError, 0), {100}), 0);
}

// Whole sets as stored in files: layout 1 (no engine, no fill value) and layout 2, each field
// checked.
TEST(Hdf5Plugin, ParsesStoredWordsOfBothLayouts) {
  // Nine coding words, then element type 2 (float64), rank 2 and shape 3, 64. There is no engine
  // word and no fill word, so Auto and no fill are read.
  const std::vector<unsigned> v1{1, 1, 11, 0, 255, 0, 0, 0, 0, 2, 2, 3, 64};
  const auto p1 = parse(v1);
  ASSERT_TRUE(p1) << p1.error().message;
  EXPECT_EQ(p1->dtype, tidewell::DType::Float64);
  EXPECT_EQ(p1->chunk, (std::vector<uint64_t>{3, 64}));
  EXPECT_FALSE(p1->fill_bits);
  EXPECT_EQ(p1->coding.engine, tidewell::container::Engine::Auto);
  const auto v2 = with_dataset(coding(), 1, std::bit_cast<uint32_t>(-1.5f), {64});
  ASSERT_TRUE(parse(v2));
  EXPECT_EQ(parse(v2)->fill_bits, std::bit_cast<uint32_t>(-1.5f));
  // Changes one word of a copy and returns the parse error, or "accepted".
  const auto refused = [](std::vector<unsigned> words, size_t at, unsigned value) {
    words[at] = value;
    const auto p = parse(words);
    return p ? std::string("accepted") : p.error().message;
  };
  EXPECT_EQ(refused(v2, word::kFillFlag, 2), "tidewell filter parameters: fill flag 2 is not 0 or 1");
  // With the flag at 0, the fill words still carry -1.5f's bits, so the pair contradicts itself.
  EXPECT_EQ(refused(v2, word::kFillFlag, 0), "tidewell filter parameters: a fill value without the fill flag");
  // The set declares float32 (code 1), so any bit in the high fill word lies beyond its 4 bytes.
  EXPECT_EQ(refused(v2, word::kFillHigh, 1),
            "tidewell filter parameters: fill value has bits beyond its element type");
  EXPECT_EQ(refused(v2, word::kDType, 9), "tidewell filter parameters: element type code 9");
  // The rank now claims 3 extents where only two words follow.
  EXPECT_NE(refused(v1, word_v1::kRank, 3).find("do not hold a chunk shape"), std::string::npos);
}

TEST(Hdf5Plugin, ChunksRoundTripWithinTheTarget) {
  using tidewell::TargetKind;
  std::vector<double> x(3 * 1000);
  // Three rows of 1000 samples, each stepping down by 1 over its last 99 samples, with one NaN
  // that must come back as a NaN.
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(static_cast<double>(i) / 30) + (i % 1000 > 900 ? 0.0 : 1.0);
  x[17] = std::nan("");
  for (const auto& [kind, value, bound] : std::vector<std::tuple<TargetKind, double, double>>{
           {TargetKind::MaxError, 0.01, 0.01}, {TargetKind::None, 0, 1e-2}}) {
    ASSERT_EQ(set_local(coding(kind, value), {3, 1000}), 0);
    const auto stored = run(false, bytes_of(x));
    ASSERT_FALSE(stored.empty()) << (fake.errors.empty() ? "" : fake.errors.front());
    // The stored chunk must be under a quarter of the raw float64 bytes.
    EXPECT_LT(stored.size(), x.size() * 8 / 4);
    const auto back = decoded_doubles(run(true, stored));
    ASSERT_EQ(back.size(), x.size());
    EXPECT_TRUE(std::isnan(back[17]));
    for (size_t i = 0; i < x.size(); ++i) {
      if (i == 17) continue;
      ASSERT_NEAR(back[i], x[i], bound) << i;
    }
  }
}

// An edge chunk as HDF5 hands it over: the dataset's samples, then its fill value up to the
// chunk's size. The padding comes back bit-exact and the samples within the bound, whatever the
// fill value's distance from them.
TEST(Hdf5Plugin, EdgeChunksPaddedWithTheFillValueMeetTheTargetOnTheirSamples) {
  using tidewell::TargetKind;
  // Fills far from samples near 1000 (about 1e37 and -9999) and near them (0). The first 600
  // samples are data and the rest is padding.
  for (const float fill : {9.96921e36f, -9999.0f, 0.0f}) {
    std::vector<float> x(1000, fill);
    for (size_t i = 0; i < 600; ++i) x[i] = 1000.0f + static_cast<float>(std::sin(static_cast<double>(i) / 50));
    for (const auto& [kind, value, bound] : std::vector<std::tuple<TargetKind, double, double>>{
             {TargetKind::MaxError, 0.01, 0.01}, {TargetKind::None, 0, 0.01}}) {
      fresh(coding(kind, value), {1000});
      fake.type_size = 4;
      // Status 2 is user-defined, which with the default fill time makes set_local record the fill
      // value.
      fake.fill_status = 2;
      fake.fill = std::bit_cast<uint32_t>(fill);
      ASSERT_EQ(filter_class().set_local(1, 2, 3), 0);
      const auto back = filtered_and_back(x);
      ASSERT_EQ(back.size(), x.size());
      for (size_t i = 0; i < x.size(); ++i) {
        if (i < 600) {
          ASSERT_NEAR(back[i], x[i], bound) << fill << " " << i;
        } else {
          // The padding is compared bit for bit, so it must be exact.
          ASSERT_EQ(std::bit_cast<uint32_t>(back[i]), std::bit_cast<uint32_t>(fill)) << i;
        }
      }
    }
  }
}

// A dataset created with layout 1 words keeps taking chunks and reading them.
TEST(Hdf5Plugin, DatasetsOfLayoutOneKeepWorking) {
  std::vector<float> x(2 * 700);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(static_cast<double>(i) / 11));
  const auto value = std::bit_cast<uint64_t>(0.01);
  // Stored layout 1 words, set directly without set_local, as a file of that layout would give
  // them. The target value 0.01 is split into its double's two 32-bit halves, low first, followed
  // by float32 (code 1), rank 2 and shape 2, 700.
  fresh({1, 1, 11, 0, 255, 0, 1, static_cast<unsigned>(value), static_cast<unsigned>(value >> 32), 1, 2, 2, 700});
  const auto back = filtered_and_back(x);
  ASSERT_EQ(back.size(), x.size());
  for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(back[i], x[i], 0.01) << i;
}

// A coding that breaks the bound is never stored: the filter declines the chunk, with a message,
// so that HDF5 keeps it exact (only a dataset that asks for the wavelet engine alone meets such a
// bound: the predictive engine reaches any). A size budget out of reach still codes the chunk.
TEST(Hdf5Plugin, DeclinesAnErrorBoundOutOfReachButCodesAnyRate) {
  using tidewell::container::Engine;
  using tidewell::TargetKind;
  std::vector<double> x(1000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(static_cast<double>(i) / 30);
  // With the Auto engine, a bound of 1e-12 still codes the chunk, pushes no error and decodes
  // within the bound.
  ASSERT_EQ(set_local(coding(TargetKind::MaxError, 1e-12), {1000}), 0);
  fake.errors.clear();
  const auto exact = run(false, bytes_of(x));
  EXPECT_TRUE(fake.errors.empty());
  const auto back = run(true, exact);
  ASSERT_EQ(back.size(), x.size() * sizeof(double));
  for (size_t i = 0; i < x.size(); ++i) {
    double y;
    std::memcpy(&y, back.data() + i * sizeof(double), sizeof y);
    ASSERT_LE(std::abs(y - x[i]), 1e-12) << i;
  }
  ASSERT_EQ(set_local(coding(TargetKind::MaxError, 1e-12, Engine::Wavelet), {1000}), 0);
  fake.errors.clear();
  // Restricted to the wavelet engine, the same bound makes the forward pass return 0 bytes with
  // one out_of_reach message.
  EXPECT_TRUE(run(false, bytes_of(x)).empty());
  ASSERT_EQ(fake.errors.size(), 1u);
  EXPECT_NE(fake.errors.front().find("max_error=1e-12 is out of reach"), std::string::npos);
  EXPECT_TRUE(fake.errors.front().ends_with(" [out_of_reach]")) << fake.errors.front();
  // A budget of 1e-4 bits per sample is far below what a coding can reach, yet a chunk still comes
  // out.
  ASSERT_EQ(set_local(coding(TargetKind::BitsPerSample, 1e-4), {1000}), 0);
  EXPECT_FALSE(run(false, bytes_of(x)).empty());
}

TEST(Hdf5Plugin, FailsOnDamagedOrForeignChunksWithAMessage) {
  std::vector<float> x(4096);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::cos(static_cast<double>(i) / 9));
  ASSERT_EQ(set_local({2}, {4096}, 4), 0);
  const auto stored = run(false, bytes_of(x));
  ASSERT_FALSE(stored.empty());
  // Decodes by default. On failure it returns the single pushed message, or a sentinel when the
  // count is not one.
  const auto failure = [](std::span<const uint8_t> bytes, bool reverse = true) {
    fake.errors.clear();
    EXPECT_TRUE(run(reverse, bytes).empty());
    return fake.errors.size() == 1 ? fake.errors.front() : std::string("no single error");
  };
  auto damaged = stored;
  // Flips one bit in the middle of the stored chunk, which the checksum catches.
  damaged[damaged.size() / 2] ^= 0x04;
  // Each message ends with the kind of failure, for those who read HDF5's error stack.
  const std::string damaged_message = failure(damaged);
  EXPECT_NE(damaged_message.find("tidewell filter: chunk 0 (row 0, block 0): damaged: checksum"), std::string::npos);
  EXPECT_TRUE(damaged_message.ends_with(" [damaged]")) << damaged_message;
  // Dropping the last byte is reported as truncated, not as damaged.
  const std::string cut_message = failure(std::span(stored).first(stored.size() - 1));
  EXPECT_TRUE(cut_message.starts_with("tidewell filter: ") && cut_message.ends_with(" [truncated]")) << cut_message;
  // Encoding 100 bytes against a 4096-sample float32 shape, which needs 4096 * 4 = 16384 bytes, is
  // refused before any coding.
  EXPECT_EQ(failure(bytes_of(x).first(100), false),
            "tidewell filter: the chunk holds 100 bytes, its shape 16384 [invalid_setting]");
  // A float64 dataset whose chunk is the same float32 container is refused, not misread.
  const auto float32_words = fake.cd_values;
  // Claims float64 while the stored chunk is float32.
  fake.cd_values[word::kDType] = 2;
  EXPECT_EQ(failure(stored),
            "tidewell filter: the stored chunk's element type or shape differs from the dataset's [damaged]");
  fake.cd_values = float32_words;
  // Drops the last shape word, so the rank no longer matches the words that follow it.
  fake.cd_values.pop_back();
  EXPECT_NE(failure(stored).find("do not hold a chunk shape"), std::string::npos);
}

}  // namespace
