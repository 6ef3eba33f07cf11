/*
 * Converts between the filter's cd_values words and Coding and Parameters, refusing any set it
 * cannot code with as an InvalidSetting error. parse_coding checks the caller's part of either
 * layout. dataset_problem checks element type, fill value and chunk shape against the container's
 * layout rules. local_words runs both and writes the current layout. parse reads a complete set
 * back, picking layout 1 or 2 positions from word 0, and checks the dataset part again.
 */
#include "hdf5/parameters.hpp"

#include <bit>
#include <cmath>
#include <string>

#include "src/engines/wavelet/buffer/buffer_format.hpp"
#include "src/container/engines.hpp"
#include "src/container/write/engine_choice.hpp"

namespace tidewell::hdf5 {
namespace {

std::unexpected<Error> refused(const std::string& what) {
  return failure(Fault::InvalidSetting, "tidewell filter parameters: " + what);
}

// Stored coders are the codes from 0 through last_stored_coder(), and Auto is accepted as well.
bool known_coder(uint32_t code) {
  return code <= static_cast<uint32_t>(last_stored_coder()) || code == static_cast<uint32_t>(Coder::Auto);
}

// Any version other than 1 is given the current layout's ten words.
size_t user_words(uint32_t version) { return version == 1 ? word_v1::kUserWords : word::kUserWords; }

// The caller's words of either layout, or the defaults when only the version is given.
Outcome<Coding> parse_coding(std::span<const uint32_t> words) {
  if (words.empty()) return refused("none given; the first word is the layout version, 2 (or 1)");
  const uint32_t version = words[word::kVersion];
  if (version != 1 && version != kLayoutVersion) {
    return refused("layout version " + std::to_string(version) + " is unknown; this plugin reads 1 and 2");
  }
  // A lone version word gives a default Coding: engine Auto and a default target.
  if (words.size() == 1) return Coding{};
  const size_t expected = user_words(version);
  // Five words of layout 2 are refused with "5 words; give 1 (the defaults) or 10 for layout 2".
  // Words past the caller's part are never read here.
  if (words.size() < expected) {
    return refused(std::to_string(words.size()) + " words; give 1 (the defaults) or " + std::to_string(expected) +
                   " for layout " + std::to_string(version));
  }
  const uint32_t method = words[word::kMethod], scale = words[word::kScale], cutoff = words[word::kCutoff];
  const uint32_t coder = words[word::kCoder], kind = words[word::kTargetKind];
  const float multiplier = std::bit_cast<float>(words[word::kMultiplier]);
  // The f64 is rebuilt from two words, low at 7 and high at 8. For 1.0, whose bits are
  // 0x3FF0000000000000, word 7 is 0 and word 8 is 0x3FF00000.
  const double value = std::bit_cast<double>(uint64_t{words[word::kTargetHigh]} << 32 | words[word::kTargetLow]);
  if (method >= kMethods.size()) return refused("method code " + std::to_string(method));
  if (scale < kMinScale || scale > kMaxScale) return refused("scale " + std::to_string(scale) + " is not 6 to 12");
  if (cutoff >= kCutoffs.size()) return refused("cutoff code " + std::to_string(cutoff));
  if (!known_coder(coder)) return refused("coder code " + std::to_string(coder));
  // A zero word means the default multiplier and skips the float check. The negated test also
  // refuses NaN.
  if (words[word::kMultiplier] != 0 && !(std::isfinite(multiplier) && multiplier > 0)) {
    return refused("the multiplier is not positive and finite");
  }
  if (kind > kLastTargetKind) return refused("target kind " + std::to_string(kind));
  if (!target_value_sound({static_cast<TargetKind>(kind), value})) {
    return refused("the target value is not positive and finite (0 without a target or for a lossless max_error)");
  }
  Coding c;
  c.options.method = static_cast<Method>(method);
  c.options.scale = static_cast<uint8_t>(scale);
  c.options.cutoff = static_cast<Cutoff>(cutoff);
  c.options.coder = static_cast<Coder>(coder);
  // Word 0 leaves quant_multiplier unset, so the option keeps its default.
  if (words[word::kMultiplier] != 0) c.options.quant_multiplier = multiplier;
  c.target = {static_cast<TargetKind>(kind), value};
  // Only layout 2 has an engine word; layout 1 keeps Auto.
  if (version == kLayoutVersion) {
    const uint32_t engine = words[word::kEngine];
    const auto code = static_cast<container::Engine>(engine);
    // Codes above UINT8_MAX are refused before the enum is trusted. Any other code must be Auto or
    // a row of kEngines.
    if (engine > UINT8_MAX || (code != container::Engine::Auto && row_of(container::kEngines, code) == nullptr)) {
      return refused("engine code " + std::to_string(engine));
    }
    c.engine = code;
    if (code == container::Engine::Predictive && !container::wavelet_choices(c.options).empty()) {
      return refused(container::wavelet_choices(c.options) +
                     " set how the wavelet engine codes; the predictive engine, asked for, has no such options");
    }
  }
  return c;
}

std::optional<std::string> dataset_problem(DType dtype, std::optional<uint64_t> fill_bits,
                                           std::span<const uint64_t> chunk) {
  // Each dimension must fit the single 32-bit word it is stored in.
  if (chunk.empty() || chunk.size() > container::kMaxRank) {
    return "chunk rank " + std::to_string(chunk.size()) + " is not 1 to " + std::to_string(container::kMaxRank);
  }
  for (const uint64_t d : chunk) {
    if (d == 0 || d > UINT32_MAX) return "a chunk dimension of " + std::to_string(d) + " is not 1 to 2^32 - 1";
  }
  container::Layout layout;
  layout.dtype = dtype;
  layout.shape.assign(chunk.begin(), chunk.end());
  layout.fill_bits = fill_bits;
  return container::layout_problem(layout);
}

}  // namespace

std::vector<uint32_t> coding_words(const Coding& c) {
  // The target's bits are split low then high, matching the word positions parse_coding reads.
  const auto value = std::bit_cast<uint64_t>(c.target.value);
  return {kLayoutVersion,
          static_cast<uint32_t>(c.options.method),
          c.options.scale,
          static_cast<uint32_t>(c.options.cutoff),
          static_cast<uint32_t>(c.options.coder),
          c.options.quant_multiplier ? std::bit_cast<uint32_t>(*c.options.quant_multiplier) : 0u,
          static_cast<uint32_t>(c.target.kind),
          static_cast<uint32_t>(value),
          static_cast<uint32_t>(value >> 32),
          static_cast<uint32_t>(c.engine)};
}

Outcome<std::vector<uint32_t>> local_words(std::span<const uint32_t> given, DType dtype,
                                           std::optional<uint64_t> fill_bits, std::span<const uint64_t> chunk) {
  auto coding = parse_coding(given);
  if (!coding) return std::unexpected(coding.error());
  if (auto p = dataset_problem(dtype, fill_bits, chunk)) return refused(*p);
  // The output is always layout 2, whatever version was given. Given words [2] and a (100, 4096)
  // chunk become 10 + 5 + 2 = 17 words.
  std::vector<uint32_t> words = coding_words(*coding);
  // Without a fill value the flag and both fill words are 0, as parse requires.
  const uint64_t fill = fill_bits.value_or(0);
  words.insert(words.end(), {static_cast<uint32_t>(dtype), fill_bits ? 1u : 0u, static_cast<uint32_t>(fill),
                             static_cast<uint32_t>(fill >> 32), static_cast<uint32_t>(chunk.size())});
  // dataset_problem has refused dimensions above UINT32_MAX, so these casts drop no bits.
  for (const uint64_t d : chunk) words.push_back(static_cast<uint32_t>(d));
  return words;
}

Outcome<Parameters> parse(std::span<const uint32_t> words) {
  // Only the caller's part reaches parse_coding. An empty set is refused there, so words[0] is
  // read below only when present.
  auto coding = parse_coding(words.first(std::min(words.size(), user_words(words.empty() ? 0 : words[0]))));
  if (!coding) return std::unexpected(coding.error());
  const bool v1 = words[word::kVersion] == 1;
  const size_t rank_at = v1 ? word_v1::kRank : word::kRank;
  const size_t dims_at = v1 ? word_v1::kDims : word::kDims;
  // The rank word must equal the number of words after it. Layout 2 with rank 2 needs exactly 17
  // words.
  if (words.size() <= rank_at || words.size() - dims_at != words[rank_at]) {
    return refused(std::to_string(words.size()) + " words do not hold a chunk shape; the dataset was not set up by "
                   "this filter");
  }
  const uint32_t code = words[v1 ? word_v1::kDType : word::kDType];
  // Codes above UINT8_MAX are refused before the cast to DType.
  if (code > UINT8_MAX || row_of(kDTypes, static_cast<DType>(code)) == nullptr) {
    return refused("element type code " + std::to_string(code));
  }
  Parameters p{*coding, static_cast<DType>(code), std::nullopt, {words.begin() + dims_at, words.end()}};
  // Layout 1 has no fill words, so fill_bits stays empty.
  if (!v1) {
    const uint32_t flag = words[word::kFillFlag];
    const uint64_t fill = uint64_t{words[word::kFillHigh]} << 32 | words[word::kFillLow];
    if (flag > 1) return refused("fill flag " + std::to_string(flag) + " is not 0 or 1");
    if (flag == 0 && fill != 0) return refused("a fill value without the fill flag");
    if (flag == 1) p.fill_bits = fill;
  }
  // The words come from a file's dataset header, so the chunk, type and fill are checked again as
  // set_local checked them.
  if (auto problem_text = dataset_problem(p.dtype, p.fill_bits, p.chunk)) return refused(*problem_text);
  return p;
}

}  // namespace tidewell::hdf5
