// Windows of a container, from memory and from a file: exactly the slice of the whole decode,
// read from the frames they touch alone (damage elsewhere goes unseen), every frame they touch
// checked before anything is decoded, and an index that refuses cut or padded bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "src/container/read/reader.hpp"
#include "src/container/read/window.hpp"
#include "src/container/write/writer.hpp"

namespace tidewell::container {
namespace {

constexpr uint64_t kRows = 3, kLength = 5000, kChunk = 1024;

std::vector<int16_t> recording() {
  std::mt19937 rng(4);
  std::uniform_int_distribution<int> step(-30, 30);
  std::vector<int16_t> x(kRows * kLength);
  int walk = 0;
  for (int16_t& v : x) v = static_cast<int16_t>(walk = (walk + step(rng)) % 20000);
  return x;
}

std::vector<uint8_t> container() {
  Settings s;
  s.chunk_samples = kChunk;
  s.target = {TargetKind::MaxError, 0};
  const uint64_t shape[] = {kRows, kLength};
  return *encode(recording().data(), DType::Int16, shape, s);
}

// A file that holds `bytes`, open for reading for as long as it lives.
struct File {
  explicit File(std::span<const uint8_t> bytes) : handle(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), handle);
    std::fflush(handle);
  }
  ~File() { std::fclose(handle); }
  Source source(uint64_t size) const { return Source::file(fileno(handle), size); }
  std::FILE* handle;
};

std::vector<int16_t> window_of(const Source& source, std::vector<uint64_t> rows, uint64_t start, uint64_t stop,
                               unsigned threads = 1) {
  auto index = index_frames(source);
  EXPECT_TRUE(index) << index.error().message;
  auto window = read_window(*index, source, rows, start, stop);
  EXPECT_TRUE(window) << window.error().message;
  std::vector<int16_t> out(window->rows() * window->samples());
  EXPECT_TRUE(decode_window(*window, out.data(), threads));
  return out;
}

TEST(Window, IsTheSliceOfTheWholeFromMemoryAndFromAFile) {
  const auto bytes = container();
  const auto whole = recording();
  const File file(bytes);
  struct Case {
    std::vector<uint64_t> rows;
    uint64_t start, stop;
  };
  for (const Case& c : std::vector<Case>{{{0, 1, 2}, 0, kLength},
                                         {{1}, 1000, 1100},     // inside one chunk
                                         {{2, 0}, 1000, 3100},  // across chunks, rows reordered
                                         {{1, 1}, 2048, 3072},  // exactly one chunk, a row twice
                                         {{0}, 4990, kLength},  // the short last chunk
                                         {{0, 2}, 700, 700}}) {
    std::vector<int16_t> want;
    for (const uint64_t row : c.rows) {
      want.insert(want.end(), whole.begin() + row * kLength + c.start, whole.begin() + row * kLength + c.stop);
    }
    for (const unsigned threads : {1u, 2u}) {
      EXPECT_EQ(window_of(Source::memory(bytes), c.rows, c.start, c.stop, threads), want) << c.start;
      EXPECT_EQ(window_of(file.source(bytes.size()), c.rows, c.start, c.stop, threads), want) << c.start;
    }
  }
}

TEST(Window, ChecksTheFramesItTouchesAndOnlyThose) {
  const auto bytes = container();
  const auto index = *index_frames(Source::memory(bytes));
  // Chunk 4 is row 1 of block 1 (samples 1024 to 2047).
  auto damaged = bytes;
  damaged[index.starts[4] + index.frame_size(4) / 2] ^= 0x10;
  const Source source = Source::memory(damaged);
  const uint64_t other[] = {0, 2}, row[] = {1};
  EXPECT_TRUE(read_window(index, source, other, 0, kLength));
  EXPECT_TRUE(read_window(index, source, row, 2048, kLength));
  const auto refused = read_window(index, source, row, 2000, 2100);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.rfind("chunk 4 (row 1, block 1): damaged: checksum", 0), 0u);

}

TEST(Window, TheIndexRefusesCutPaddedAndForeignBytes) {
  const auto bytes = container();
  const auto index = *index_frames(Source::memory(bytes));
  EXPECT_EQ(index.starts.size(), index.layout.chunks() + 1);
  EXPECT_EQ(index.starts.back(), bytes.size());
  const File file(bytes);
  const auto cut = index_frames(Source::memory(std::span(bytes).first(bytes.size() - 3)));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().fault, Fault::Truncated);
  EXPECT_NE(cut.error().message.find("cut short"), std::string::npos) << cut.error().message;
  // A file shorter than the size it was said to have.
  const auto shorter = index_frames(file.source(bytes.size() + 100));
  ASSERT_FALSE(shorter);
  EXPECT_EQ(shorter.error().fault, Fault::Truncated);
  auto padded = bytes;
  padded.push_back(0);
  EXPECT_EQ(index_frames(Source::memory(padded)).error().message, "1 unexpected bytes after the last chunk");
  const std::vector<uint8_t> foreign(100, 'x');
  EXPECT_EQ(index_frames(Source::memory(foreign)).error().fault, Fault::Damaged);
  const uint64_t rows[] = {kRows};
  EXPECT_EQ(read_window(index, Source::memory(bytes), rows, 0, 1).error().fault, Fault::InvalidSetting);
  const uint64_t row[] = {0};
  EXPECT_EQ(read_window(index, Source::memory(bytes), row, 10, kLength + 1).error().fault, Fault::InvalidSetting);
}

}  // namespace
}  // namespace tidewell::container
