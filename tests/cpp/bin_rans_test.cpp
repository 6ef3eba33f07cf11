/*
 * Tests the adaptive binary rANS coder and its helpers. The local encode builds blocks as the
 * models do, and decode_matching reads them back against the expected bits. Other tests check
 * divide_by_freq against true division, the adaptation rule and its inverse, the hint stack, and
 * the block of an empty writer. Round trips over flat contexts and binary trees follow, then
 * truncation and the max_decisions bound.
 */
#include "src/engines/wavelet/coders/bin_rans/bin_rans_decode.hpp"
#include "src/engines/wavelet/coders/bin_rans/bin_rans_encode.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace tidewell {
namespace {

// One coded bit and the index of the context whose probability codes it.
struct Decision {
  size_t context;
  uint32_t bit;
};

// Codes decisions the way the models do: a forward pass that adapts the contexts and pushes one
// hint each, then a backward pass that undoes each adaptation and codes the decision.
std::vector<uint8_t> encode(const std::vector<Decision>& decisions, size_t contexts) {
  std::vector<uint16_t> probs(contexts, kProbStart);
  Hints hints(decisions.size());
  Hints::Cursor cursor = hints.cursor();
  for (const auto& d : decisions) {
    // adapt can send two probabilities to the same value, so each context's low bit is saved
    // before adapting. The backward pass pops these hints to pick the right earlier probability.
    cursor.push(probs[d.context] & 1, 1);
    probs[d.context] = adapt(probs[d.context], d.bit);
  }
  RansWriter writer;
  RansWriter::Run run = writer.run(decisions.size());
  for (auto d = decisions.rbegin(); d != decisions.rend(); ++d) {
    // Walking backwards, probs holds each context's probability after this decision.
    // decision_before recovers the coded decision from it, the bit and the hint, and
    // probability_of steps the context back one adaptation.
    const uint32_t coded = decision_before(probs[d->context], d->bit, cursor.pop(1));
    probs[d->context] = probability_of(coded);
    run.code(coded);
  }
  // The run must be handed back before finish; finish consumes the writer.
  writer.resume(run);
  return std::move(writer).finish({});
}

// Decodes the contexts of `decisions` in order; returns how many matched before the first error.
size_t decode_matching(std::span<const uint8_t> block, const std::vector<Decision>& decisions, size_t contexts,
                       bool& truncated) {
  // The decoder starts its own probabilities and adapts them forward, so it must see the contexts
  // in the encoder's order.
  BinDec dec(block, contexts);
  truncated = false;
  for (size_t i = 0; i < decisions.size(); ++i) {
    const auto bit = dec.decode_bit(decisions[i].context);
    if (!bit) {
      truncated = true;
      return i;
    }
    EXPECT_EQ(*bit, decisions[i].bit) << "decision " << i;
    // Stops at the first wrong bit so one error is not reported again for every later decision.
    if (*bit != decisions[i].bit) return i;
  }
  return decisions.size();
}

std::vector<Decision> random_decisions(size_t count, size_t contexts, double p_one, uint32_t seed) {
  std::mt19937_64 rng(seed);
  // `contexts` must be at least 1, or the range wraps.
  std::uniform_int_distribution<size_t> context(0, contexts - 1);
  std::bernoulli_distribution one(p_one);
  std::vector<Decision> decisions(count);
  for (auto& d : decisions) d = {context(rng), one(rng) ? 1u : 0u};
  return decisions;
}

TEST(DivideByFreq, MatchesDivisionAtEveryQuotientBoundary) {
  std::mt19937_64 rng(1);
  std::uniform_int_distribution<uint32_t> any_x;
  size_t mismatches = 0;
  for (uint64_t f = 2; f < kProbOne; ++f) {
    // Example: f = 3 gives k_top = 1431655765. The x values k_top*3 and k_top*3 + 1 pass 2^32 - 1
    // and are skipped below.
    const uint64_t k_top = (uint64_t{UINT32_MAX} + 1) / f;  // the whole x < 2^32 domain
    std::uniform_int_distribution<uint64_t> any_k(0, k_top);
    std::vector<uint64_t> ks;
    for (uint64_t k = 0; k < 300; ++k) ks.push_back(k);
    for (uint64_t k = k_top - 300; k <= k_top; ++k) ks.push_back(k);
    for (uint64_t k = 1; k <= k_top; k *= 2) ks.push_back(k);
    ks.push_back(uint64_t{1} << 20);  // the encoder's own range ends at x = f * 2^20
    for (int i = 0; i < 300; ++i) ks.push_back(any_k(rng));
    std::vector<uint64_t> xs;
    for (const uint64_t k : ks) {
      for (const uint64_t x : {k * f - 1, k * f, k * f + 1}) xs.push_back(x);
    }
    for (int i = 0; i < 500; ++i) xs.push_back(any_x(rng));
    xs.push_back(UINT32_MAX);
    for (const uint64_t x : xs) {
      if (x > UINT32_MAX) continue;  // also drops 0 * f - 1
      const uint32_t x32 = static_cast<uint32_t>(x);
      mismatches += divide_by_freq(x32, static_cast<uint32_t>(f)) != x32 / f;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// The cases pin the rule's midpoint step of 128 and its saturation near 4081 and 15. They also fix
// the step from 1 on a 0 bit to 256.
TEST(Adapt, FollowsTheRule) {
  struct Case {
    uint16_t p;
    uint32_t bit;
    uint16_t next;
  };
  for (const Case c : {Case{2048, 0, 2176}, Case{2048, 1, 1920}, Case{4081, 0, 4081}, Case{4080, 0, 4081},
                       Case{15, 1, 15}, Case{16, 1, 15}, Case{4095, 0, 4095}, Case{1, 1, 1}, Case{1, 0, 256}}) {
    EXPECT_EQ(adapt(c.p, c.bit), c.next) << c.p << " after " << c.bit;
  }
}

// Explores, depth first, every probability reachable from kProbStart by any sequence of bits.
TEST(Adapt, ProbabilitiesReachableFromTheStartStayWithin15To4081) {
  std::set<uint16_t> seen{kProbStart};
  std::vector<uint16_t> todo{kProbStart};
  while (!todo.empty()) {
    const uint16_t p = todo.back();
    todo.pop_back();
    for (const uint32_t bit : {0u, 1u}) {
      if (const uint16_t next = adapt(p, bit); seen.insert(next).second) todo.push_back(next);
    }
  }
  EXPECT_EQ(*seen.begin(), 15);
  EXPECT_EQ(*seen.rbegin(), 4081);
}

TEST(Unadapt, FindsTheProbabilityBeforeEachAdaptation) {
  // unadapt itself is checked for every probability where it is defined; the table must agree.
  for (uint32_t p = 1; p < kProbOne; ++p) {
    for (const uint32_t bit : {0u, 1u}) {
      // p & 1 is the hint the encoder would push, so the inverse must yield the same decision as
      // coding at p directly.
      EXPECT_EQ(decision_before(adapt(p, bit), bit, p & 1), decision(p, bit)) << p << " after " << bit;
    }
  }
  // Two probabilities that adapt alike, told apart by their low bit.
  EXPECT_EQ(adapt(4080, 0), adapt(4081, 0));
  EXPECT_EQ(unadapt(4081, 0, 0), 4080u);
  EXPECT_EQ(unadapt(4081, 0, 1), 4081u);
  EXPECT_EQ(adapt(15, 1), adapt(16, 1));
  EXPECT_EQ(unadapt(15, 1, 0), 16u);
  EXPECT_EQ(unadapt(15, 1, 1), 15u);
}

TEST(Hints, PopTheGroupsPushedLastFirst) {
  std::mt19937 rng(5);
  std::vector<std::pair<uint32_t, uint32_t>> groups;  // (bits, count)
  size_t total = 0;
  for (int i = 0; i < 20000; ++i) {
    // The first 64 groups cycle through every group size in turn, then sizes are random.
    const uint32_t n = i < 64 ? 1 + i % Hints::kMaxGroup : 1 + rng() % Hints::kMaxGroup;
    // The mask is built in 64 bits so the shift stays defined even for a group of 32.
    groups.emplace_back(static_cast<uint32_t>(rng() & ((uint64_t{1} << n) - 1)), n);
    total += n;
  }
  Hints hints(total);
  for (int round = 0; round < 2; ++round) {  // a second cursor finds the stack empty again
    Hints::Cursor cursor = hints.cursor();
    for (const auto& [bits, n] : groups) cursor.push(bits, n);
    for (auto g = groups.rbegin(); g != groups.rend(); ++g) ASSERT_EQ(cursor.pop(g->second), g->first);
  }
}

TEST(RansWriter, NoDecisionsGiveTheInitialState) {
  // With nothing coded, the block is just the four bytes of the writer's starting state.
  EXPECT_EQ(encode({}, 1), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x00}));
}

TEST(BinDec, StateZeroWithoutWordsIsTruncatedAtTheFirstDecision) {
  const std::vector<uint8_t> block{0, 0, 0, 0};
  BinDec dec(block, 1);
  EXPECT_EQ(dec.decode_bit(0), std::unexpected(DecodeError::Truncated));
}

TEST(BinRans, RoundTrips) {
  struct Case {
    size_t count;
    size_t contexts;
    double p_one;
  };
  uint32_t seed = 0;
  // Includes all-zero and all-one bits, heavy skews and 65536 contexts, each with a new seed.
  for (const Case c : {Case{1, 1, 0.5}, Case{1000, 1, 0.0}, Case{1000, 1, 1.0}, Case{200000, 16, 0.5},
                       Case{200000, 256, 0.03}, Case{200000, 3, 0.999}, Case{100000, 65536, 0.5}}) {
    const auto decisions = random_decisions(c.count, c.contexts, c.p_one, ++seed);
    const auto block = encode(decisions, c.contexts);
    ASSERT_GE(block.size(), 4u);
    // A block is four state bytes plus whole 16-bit words, so its length is even.
    EXPECT_EQ(block.size() % 2, 0u);
    bool truncated = false;
    EXPECT_EQ(decode_matching(block, decisions, c.contexts, truncated), decisions.size()) << c.count;
    EXPECT_FALSE(truncated);
  }
}

TEST(BinRans, TreesRoundTripUpToTheEndOfTheTable) {
  // Each depth gets its own tree placed so that its deepest node is the table's last context:
  // a read of the (non-existent) children of the last level would leave the table.
  for (uint32_t depth = 0; depth <= 16; ++depth) {
    const size_t base = 5;
    const size_t contexts = base + (size_t{1} << depth);
    std::mt19937 rng(depth);
    std::vector<uint32_t> values(2000);
    // Depth 0 adds no decisions, and decode_tree must still return 1.
    for (auto& v : values) v = depth == 0 ? 0 : rng() % (1u << depth);
    std::vector<Decision> decisions;
    for (const uint32_t v : values) {
      size_t node = 1;
      for (uint32_t k = depth; k-- > 0;) {
        const uint32_t bit = (v >> k) & 1;
        // Nodes are heap-numbered from 1, with children 2n and 2n + 1. A value is its leaf's path
        // below the top bit: depth 2, v = 2 goes 1, 3, 6 = 4 + 2.
        decisions.push_back({base + node, bit});
        node = 2 * node + bit;
      }
    }
    const auto block = encode(decisions, contexts);
    BinDec dec(block, contexts);
    for (const uint32_t v : values) {
      // decode_tree returns the leaf node, 2^depth + v.
      EXPECT_EQ(dec.decode_tree(base, depth), (1u << depth) + v) << depth;
    }
  }
}

// Starting from the bare state, every block one or more bytes short must stop with truncation
// before all decisions match.
TEST(BinRans, EveryWordIsNeededSoEveryShorterBlockIsTruncated) {
  const auto decisions = random_decisions(3000, 4, 0.3, 7);
  const auto block = encode(decisions, 4);
  ASSERT_GT(block.size(), 100u);
  for (size_t size = 4; size < block.size(); ++size) {
    bool truncated = false;
    const size_t matched = decode_matching(std::span(block).first(size), decisions, 4, truncated);
    EXPECT_TRUE(truncated) << size;
    EXPECT_LT(matched, decisions.size()) << size;
  }
}

TEST(MaxDecisions, BoundsWhatAnyBlockCanYield) {
  std::mt19937_64 rng(3);
  std::vector<std::vector<uint8_t>> blocks{
      encode(std::vector<Decision>(1000000, Decision{0, 0}), 1),  // the cheapest decisions there are
      std::vector<uint8_t>(64, 0x00),
      std::vector<uint8_t>(64, 0xFF),
      std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF},
  };
  for (int i = 0; i < 8; ++i) {
    std::vector<uint8_t> random_block(4 + 2 * i * i);
    for (auto& byte : random_block) byte = static_cast<uint8_t>(rng());
    blocks.push_back(random_block);
  }
  for (const auto& block : blocks) {
    const size_t bound = max_decisions(block.size());
    for (const size_t contexts : {size_t{1}, size_t{2}}) {
      BinDec dec(block, contexts);
      size_t count = 0;
      size_t context = 0;
      // The loop is allowed one decision past the bound, so an overrun is seen rather than hidden.
      while (count <= bound) {
        const auto bit = dec.decode_bit(context);
        if (!bit) break;
        ++count;
        // With two contexts the last bit chooses the next context, so both probabilities move.
        context = contexts == 1 ? 0 : *bit;
      }
      EXPECT_LE(count, bound) << block.size();
    }
  }
  // max_decisions(4) is 48 * 256 = 12288. The SIZE_MAX case shows the bound saturates instead of
  // wrapping.
  EXPECT_EQ(max_decisions(4), size_t{48 * 256});
  EXPECT_EQ(max_decisions(SIZE_MAX), SIZE_MAX);
}

}  // namespace
}  // namespace tidewell
