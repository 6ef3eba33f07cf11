// Running out of memory inside a stage becomes that stage's error value; other results pass.
#include "src/common/out_of_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "src/engines/wavelet/buffer/errors.hpp"

namespace tidewell {
namespace {

TEST(OutOfMemory, AFailedAllocationBecomesTheStagesError) {
  const auto too_long = catch_out_of_memory(BufferError::out_of_memory(7), []() -> BufferResult<size_t> {
    return std::vector<float>(SIZE_MAX / 2).size();  // more than any vector can hold
  });
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message(), "Out of memory, can't allocate additional 7");
  const auto refused = catch_out_of_memory(DecodeError::OutOfMemory, []() -> std::expected<int, DecodeError> {
    throw std::bad_alloc();
  });
  EXPECT_EQ(refused, std::unexpected(DecodeError::OutOfMemory));
}

TEST(OutOfMemory, ResultsAndOtherErrorsPassUnchanged) {
  const auto value = catch_out_of_memory(DecodeError::OutOfMemory, []() -> std::expected<int, DecodeError> { return 3; });
  EXPECT_EQ(value, 3);
  const auto error = catch_out_of_memory(DecodeError::OutOfMemory, []() -> std::expected<int, DecodeError> {
    return std::unexpected(DecodeError::Truncated);
  });
  EXPECT_EQ(error, std::unexpected(DecodeError::Truncated));
}

}  // namespace
}  // namespace tidewell
