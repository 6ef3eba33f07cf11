#include "src/engines/predictive/model.hpp"

namespace tidewell::predictive {

void build_table(const std::array<uint32_t, kTokens>& counts, Table& table) {
  uint64_t total = 0;
  uint32_t largest = 0;
  for (uint32_t t = 0; t < kTokens; ++t) {
    total += counts[t];
    if (counts[t] > counts[largest]) largest = t;
  }
  uint32_t sum = 0;
  for (uint32_t t = 0; t < kTokens; ++t) {
    // counts stay below 2^23 each (kCountLimit plus one period), so the product fits 64 bits.
    const uint64_t share = total == 0 ? 0 : uint64_t{counts[t]} * (kProbScale - kTokens) / total;
    table.freq[t] = static_cast<uint16_t>(1 + share);
    sum += table.freq[t];
  }
  table.freq[largest] = static_cast<uint16_t>(table.freq[largest] + (kProbScale - sum));
  uint32_t cum = 0;
  for (uint32_t t = 0; t < kTokens; ++t) {
    table.cum[t] = static_cast<uint16_t>(cum);
    cum += table.freq[t];
  }
}

namespace {

// The prior counts of a context: P(v) = (1 - theta) theta^v in Q16, by the recurrence
// p(v + 1) = p(v) theta >> 16, summed over each token's values below 2^12 (the escape token
// gets nothing) and scaled to kPriorWeight tokens of kCountStep.
std::array<uint32_t, kTokens> prior_counts(uint32_t theta) {
  std::array<uint64_t, kTokens> mass{};
  uint64_t p = 65536 - theta;
  for (uint64_t v = 0; v < 4096 && p > 0; ++v) {
    mass[tokenise(v).token] += p;
    p = (p * theta) >> 16;
  }
  std::array<uint32_t, kTokens> counts{};
  for (uint32_t t = 0; t < kTokens; ++t) counts[t] = static_cast<uint32_t>((mass[t] * kPriorWeight * kCountStep) >> 16);
  return counts;
}

}  // namespace

Contexts::Contexts() {
  for (uint32_t c = 0; c < kContexts; ++c) {
    counts_[c] = prior_counts(kPriorTheta[c]);
    build_table(counts_[c], tables_[c]);
    next_[c] = kFirstRebuild;
    until_[c] = kFirstRebuild;
  }
}

const Contexts& Contexts::initial() {
  static const Contexts prior;
  return prior;
}

void Contexts::rebuild(uint32_t context) {
  auto& counts = counts_[context];
  uint64_t total = 0;
  for (const uint32_t c : counts) total += c;
  if (total > kCountLimit) {
    for (uint32_t& c : counts) c = (c + 1) >> 1;
  }
  build_table(counts, tables_[context]);
  // Rebuilt after token 16, 32, ..., 4096, then every 4096.
  until_[context] = std::min(next_[context], kRebuildPeriod);
  next_[context] += until_[context];
}

}  // namespace tidewell::predictive
