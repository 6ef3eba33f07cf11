// The table of coders: every row complete, and every option name found again.
#include <gtest/gtest.h>

#include "src/engines/wavelet/coders/coder_table.hpp"
#include "src/common/code_table.hpp"

namespace tidewell {
namespace {

// Each row must carry exactly one coding path: both band functions or both byte functions, never a
// mix. Capacity and fault_text must be set. Looking a row up by its code must return that same
// row, so no two rows share a code. last_stored_coder must equal the final row's code.
TEST(CoderTable, EachRowCodesOneWayAndReadsItBack) {
  for (const CoderRow& row : coder_rows()) {
    const bool bands = row.encode_bands != nullptr;
    EXPECT_NE(bands, row.encode_bytes != nullptr) << row.name;
    EXPECT_EQ(bands, row.decode_bands != nullptr) << row.name;
    EXPECT_EQ(!bands, row.decode_bytes != nullptr) << row.name;
    EXPECT_NE(row.capacity, nullptr) << row.name;
    EXPECT_NE(row.fault_text, nullptr) << row.name;
    EXPECT_EQ(find_coder(row.code), &row);
  }
  EXPECT_EQ(last_stored_coder(), coder_rows().back().code);
}

// coder_names holds one entry more than coder_rows, with "auto" first and mapped to Coder::Auto,
// then every row's name back to its code. An unknown name such as "zstd" gives nullptr. Both Auto
// and the out-of-range value 7 resolve to the kDefaultCoder row.
TEST(CoderTable, OptionNamesAreAutoAndEveryStoredCoder) {
  ASSERT_EQ(coder_names().size(), coder_rows().size() + 1);
  EXPECT_EQ(coder_names()[0].name, "auto");
  EXPECT_EQ(row_named(coder_names(), "auto")->code, Coder::Auto);
  for (const CoderRow& row : coder_rows()) EXPECT_EQ(row_named(coder_names(), row.name)->code, row.code);
  EXPECT_EQ(row_named(coder_names(), "zstd"), nullptr);
  EXPECT_EQ(resolve_coder_row(Coder::Auto).code, kDefaultCoder);
  EXPECT_EQ(resolve_coder_row(static_cast<Coder>(7)).code, kDefaultCoder);
}

}  // namespace
}  // namespace tidewell
