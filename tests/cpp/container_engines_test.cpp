// Which engine codes a chunk, and chunks coded and decoded on threads: the same bytes, the same
// arrays and the same first error whatever their number, with few results held at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/properties/container.hpp"
#include "src/common/in_order.hpp"
#include "src/container/read/reader.hpp"
#include "src/container/write/engine_choice.hpp"
#include "src/container/write/engine_writers.hpp"
#include "src/container/write/writer.hpp"

namespace tidewell::container {
namespace {

// Two stand-in engines whose estimates, sizes and reach each case sets.
struct Stand {
  double estimate;
  size_t size;
  Fault fault = Fault::Internal;  // Internal: codes; otherwise fails with this
  bool foreseen = false;          // the estimate already fails with the fault
};
std::array<Stand, 2> g_stand;
std::vector<int> g_coded;
std::array<int, 2> g_prepared;

template <int k>
class StandIn final : public PreparedChunk {
 public:
  Outcome<double> estimate() override {
    if (g_stand[k].foreseen) return failure(g_stand[k].fault, "stand-in " + std::to_string(k));
    return g_stand[k].estimate;
  }
  Outcome<std::vector<uint8_t>> encode() override {
    g_coded.push_back(k);
    if (g_stand[k].fault != Fault::Internal) return failure(g_stand[k].fault, "stand-in " + std::to_string(k));
    return std::vector<uint8_t>(g_stand[k].size);
  }
};

template <int k>
EngineWriter stand_in() {
  return {static_cast<Engine>(k + 1),
          [](const ChunkSamples&, const ChunkSettings&) -> Outcome<std::unique_ptr<PreparedChunk>> {
            ++g_prepared[k];
            return std::make_unique<StandIn<k>>();
          }};
}

TEST(EngineChoice, AskedAutoAndTheEstimatesDecide) {
  const std::array<EngineWriter, 2> rows{stand_in<0>(), stand_in<1>()};
  const ChunkSamples chunk{DType::Float64, nullptr, 1, 0, {}, 0, {}, 1, 3, true};  // the stand-ins read nothing
  Settings targeted;
  targeted.target = {TargetKind::MaxError, 0.1};
  struct Case {
    const char* what;
    Engine asked;
    bool target;
    std::array<Stand, 2> stand;
    std::vector<int> coded;
    int chosen;  // -1: fails with the first engine's fault
  };
  for (const Case& c : std::vector<Case>{
           {"asked", static_cast<Engine>(2), true, {{{1, 10}, {9, 20}}}, {1}, 1},
           {"auto without a target takes the first", Engine::Auto, false, {{{9, 10}, {1, 20}}}, {0}, 0},
           {"a clearly smaller estimate", Engine::Auto, true, {{{100, 10}, {50, 20}}}, {1}, 1},
           {"too close to call: both, the smaller wins", Engine::Auto, true, {{{100, 90}, {95, 120}}}, {1, 0}, 0},
           {"out of reach: the next", Engine::Auto, true, {{{100, 90}, {10, 0, Fault::OutOfReach}}}, {1, 0}, 0},
           {"out of reach foreseen: never coded", Engine::Auto, true,
            {{{100, 90}, {10, 0, Fault::OutOfReach, true}}}, {0}, 0},
           {"neither reaches, one foreseen", Engine::Auto, true,
            {{{100, 0, Fault::OutOfReach}, {10, 0, Fault::OutOfReach, true}}}, {0}, -1},
           {"neither reaches", Engine::Auto, true,
            {{{100, 0, Fault::OutOfReach}, {10, 0, Fault::OutOfReach}}}, {1, 0}, -1},
           {"any other failure stops", Engine::Auto, true, {{{100, 90}, {10, 0, Fault::OutOfMemory}}}, {1}, -1},
       }) {
    g_stand = c.stand;
    g_coded.clear();
    g_prepared = {};
    Settings s = c.target ? targeted : Settings{};
    s.engine = c.asked;
    const auto coded = code_chunk(rows, chunk, s);
    EXPECT_EQ(g_coded, c.coded) << c.what;
    // Each engine analyses the chunk at most once, for its estimate and its coding alike.
    EXPECT_LE(std::max(g_prepared[0], g_prepared[1]), 1) << c.what;
    if (c.chosen < 0) {
      ASSERT_FALSE(coded) << c.what;
      EXPECT_EQ(coded.error().message, "stand-in 1") << c.what;
    } else {
      ASSERT_TRUE(coded) << c.what;
      EXPECT_EQ(coded->engine, rows[c.chosen].code) << c.what;
      EXPECT_EQ(coded->section.size(), c.stand[c.chosen].size) << c.what;
    }
  }
}

TEST(InOrder, TakesInOrderHoldsFewAndReportsTheFirstFailure) {
  for (const unsigned threads : {1u, 2u, 4u}) {
    std::atomic<int> done{0}, taken{0}, most_waiting{0};
    std::vector<uint64_t> order;
    const auto outcome = run_in_order(
        200, threads,
        [&](uint64_t i) -> Outcome<uint64_t> {
          std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 300));
          const int waiting = ++done - taken;
          int seen = most_waiting;
          while (waiting > seen && !most_waiting.compare_exchange_weak(seen, waiting)) {
          }
          if (i >= 150) return failure(Fault::OutOfReach, std::to_string(i));
          return i * i;
        },
        [&](uint64_t i, Outcome<uint64_t> r) -> Outcome<void> {
          ++taken;
          if (!r) return std::unexpected(r.error());
          EXPECT_EQ(*r, i * i);
          order.push_back(i);
          return {};
        });
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "150") << threads;
    ASSERT_EQ(order.size(), 150u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_LE(most_waiting, static_cast<int>(2 * threads)) << threads;
  }
}

// A piece may lend half its work to a thread with nothing left to start: every half runs once,
// results are still taken in order, a thread left idle does get lent work, and with one thread
// both halves run here, in order.
TEST(InOrder, LendsWorkToIdleThreadsOnly) {
  for (const unsigned threads : {1u, 2u, 3u}) {
    std::atomic<int> calls{0}, halves{0}, lent_away{0};
    const auto outcome = run_in_order(
        40, threads,
        [&](uint64_t i, Idle& idle) -> Outcome<uint64_t> {
          const auto self = std::this_thread::get_id();
          // The last piece asks until an idle thread takes the other half (once there is one). Its
          // own half takes a while, as an engine's coding does: one as short as a counter is done
          // before another thread can wake, and the piece then takes the other half back.
          for (int attempt = 0; attempt < (i == 39 ? 300 : 1); ++attempt) {
            std::thread::id there;
            std::atomic<int> step{0};
            int here_step = -1;
            ++calls;
            idle.both(
                [&] {
                  ++halves;
                  here_step = step++;
                  if (i == 39) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                },
                [&] {
                  ++halves;
                  there = std::this_thread::get_id();
                  step++;
                });
            if (there != self) {
              ++lent_away;
              break;
            }
            EXPECT_EQ(here_step, 0);  // not lent: here, then there
          }
          return i * i;
        },
        [&](uint64_t i, Outcome<uint64_t> r) -> Outcome<void> {
          EXPECT_EQ(*r, i * i);
          return {};
        });
    EXPECT_TRUE(outcome) << threads;
    EXPECT_EQ(halves, 2 * calls) << threads;
    EXPECT_EQ(lent_away > 0, threads > 1) << threads;
  }
}

TEST(Threads, TheSameBytesArraysAndErrorsWhateverTheirNumber) {
  std::vector<float> x(3 * 9000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01f * i) + 0.1f * std::sin(0.37f * i * i);
  x[12345] = NAN;
  const uint64_t shape[] = {3, 9000};
  Settings s;
  s.chunk_samples = 1000;
  s.target = {TargetKind::SnrDb, 40};
  const auto one = encode(x.data(), DType::Float32, shape, s, {}, 1);
  ASSERT_TRUE(one);
  const auto decoded_one = decode(*one, 1);
  auto damaged = *one;
  damaged[damaged.size() * 2 / 3] ^= 4;
  const auto damaged_one = decode(damaged, 1);
  ASSERT_FALSE(damaged_one);
  for (const unsigned threads : {2u, 3u, 8u, 64u}) {
    EXPECT_EQ(*encode(x.data(), DType::Float32, shape, s, {}, threads), *one) << threads;
    EXPECT_EQ(decode(*one, threads)->data, decoded_one->data) << threads;
    EXPECT_EQ(decode(damaged, threads).error().message, damaged_one.error().message) << threads;
  }
}

// Chunks that cannot be coded to the target: the first of them in the array is reported, whatever
// order the threads took them in (the noisier goes first).
TEST(Threads, TheFirstChunkOutOfReachIsReported) {
  std::vector<float> x(3 * 9000, 0.0f);
  for (size_t i = 0; i < 1000; ++i) {
    x[7000 + i] = std::sin(0.37f * i * i);             // chunk 21 (row 0, block 7)
    x[9000 + 8000 + i] = 9 * std::sin(0.37f * i * i);  // chunk 25 (row 1, block 8)
  }
  const uint64_t shape[] = {3, 9000};
  Settings s;
  s.chunk_samples = 1000;
  s.engine = Engine::Wavelet;
  s.target = {TargetKind::MaxError, 1e-12};
  for (const unsigned threads : {1u, 2u, 8u}) {
    const auto e = encode(x.data(), DType::Float32, shape, s, {}, threads);
    ASSERT_FALSE(e) << threads;
    EXPECT_EQ(e.error().message.rfind("chunk 21 (row 0, block 7)", 0), 0u) << e.error().message;
  }
}

// Frames whose checksums hold but whose streams do not decode: the first of them in the container
// is reported, whatever order the threads took them in.
TEST(Threads, TheFirstUndecodableFrameIsReported) {
  std::vector<int16_t> x(3 * 9000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<int16_t>(3000 * std::sin(0.01 * i) + (i * 7919) % 61);
  const uint64_t shape[] = {3, 9000};
  Settings s;
  s.chunk_samples = 1000;
  s.engine = Engine::Predictive;
  s.target = {TargetKind::MaxError, 0};
  auto bytes = *encode(x.data(), DType::Int16, shape, s, {}, 1);
  const auto checked = check(bytes);
  ASSERT_TRUE(checked);
  // a small frame early and a larger one after it, which largest-first decodes first
  const auto& frames = checked->frames;
  const auto by_size = [](const Frame& a, const Frame& b) { return a.size < b.size; };
  const auto early = std::min_element(frames.begin(), frames.begin() + 9, by_size);
  const auto late = std::max_element(early + 1, frames.end(), by_size);
  ASSERT_GT(late->size, early->size);
  for (const auto frame : {early, late}) {
    const auto stream = frame->predictive;
    const size_t at = static_cast<size_t>(stream.data() - bytes.data());
    std::fill_n(bytes.begin() + static_cast<ptrdiff_t>(at + stream.size() / 2), stream.size() / 2, 0xFF);
  }
  const std::string first = "chunk " + std::to_string(early - frames.begin()) + " (";
  bytes = fuzz::resealed(bytes);
  for (const unsigned threads : {1u, 2u, 8u}) {
    const auto d = decode(bytes, threads);
    ASSERT_FALSE(d) << threads;
    EXPECT_EQ(d.error().message.rfind(first, 0), 0u) << d.error().message;
  }
}

}  // namespace
}  // namespace tidewell::container
