/*
 * Turns float samples into a complete buffer. compress refuses empty or oversized input and any
 * request the reader would refuse, then picks the level count. compress_core runs analysis,
 * quantisation and payload coding, and assemble puts in front a header built from the core's
 * normalisation, multiplier, scale and resolved coder. compress_core and assemble can also be
 * called on their own, but assemble must get the same method, levels and n that produced the core,
 * because the header records them for the reader.
 */
#include "src/engines/wavelet/buffer/write/compressor.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "src/engines/wavelet/buffer/write/analysis.hpp"
#include "src/engines/wavelet/buffer/band_sizes.hpp"
#include "src/engines/wavelet/buffer/header.hpp"
#include "src/common/out_of_memory.hpp"
#include "src/engines/wavelet/buffer/write/payload_encode.hpp"
#include "src/engines/wavelet/buffer/write/quantiser.hpp"

namespace tidewell {
namespace {

BufferError unsupported(std::string text) { return BufferError::unsupported_configuration(std::move(text)); }

// The refusals that need no work: each names a buffer the reader would not decode.
BufferResult<void> check_request(size_t n, const CompressionOptions& options, uint8_t levels) {
  // The test is written as !(finite && positive), so NaN fails isfinite and is refused, as are 0
  // and -1. An absent multiplier skips the check, because default_multiplier supplies it later.
  if (options.quant_multiplier && !(std::isfinite(*options.quant_multiplier) && *options.quant_multiplier > 0)) {
    // The reader dequantises with 2^scale instead of such a multiplier, so the buffer would not
    // reproduce the signal.
    return std::unexpected(
        unsupported("quant_multiplier must be positive and finite, but it was " + float_text(*options.quant_multiplier)));
  }
  // The coefficient total comes from derive_band_sizes for these levels, so the coder's limit is
  // checked without running the transform.
  return check_coder_limit(options.coder, derive_band_sizes(options.method, n, levels).total);
}

}  // namespace

BufferResult<CoreResult> compress_core(const float* samples, size_t n, const CompressionOptions& options,
                                 uint8_t levels) {
  auto analysis = analyse(samples, n, options.method, levels);
  if (!analysis) return std::unexpected(analysis.error());
  // The multiplier chosen here, explicit or default_multiplier(scale), travels through CoreResult
  // into the header, where the reader dequantises with it.
  const float multiplier = options.quant_multiplier.value_or(default_multiplier(options.scale));
  auto bands = quantise_bands(*analysis, multiplier, options.scale, options.cutoff);
  if (!bands) return std::unexpected(bands.error());
  // This must come after quantise_bands, which reads the packed bands through approx() and
  // detail(), and before encoding, so the float bands are not held while the coder allocates.
  analysis->packed = wavelet::FloatBuffer();  // frees it: assigning {} would keep the storage
  auto payload = encode_payload(std::move(*bands), options.coder);
  if (!payload) return std::unexpected(payload.error());
  // payload->coder is the resolved coder, not a requested Auto, so the header names the coder the
  // reader must use.
  return CoreResult{std::move(payload->bytes), analysis->normalisation, multiplier, options.scale, payload->coder};
}

BufferResult<std::vector<uint8_t>> compress(const float* samples, size_t n, const CompressionOptions& options) {
  // The size checks come first because pick_levels requires 1 <= n <= kMaxSamples.
  if (n == 0) return std::unexpected(unsupported("Can't compress empty data"));
  if (n > kMaxSamples) {
    return std::unexpected(unsupported("Can't compress data bigger than " + std::to_string(kMaxSamples) +
                                       ", but data was " + std::to_string(n)));
  }
  const uint8_t levels = pick_levels(n, options.method);
  // Refusals happen here, before analyse allocates anything.
  if (auto checked = check_request(n, options, levels); !checked) return std::unexpected(checked.error());
  auto core = compress_core(samples, n, options, levels);
  if (!core) return std::unexpected(core.error());
  return assemble(*core, options.method, levels, n);
}

BufferResult<std::vector<uint8_t>> assemble(const CoreResult& core, Method method, uint8_t levels, size_t n) {
  // The header's payload_len is 32 bits, so a larger payload would be recorded truncated; it is
  // refused instead.
  if (core.payload.size() > std::numeric_limits<uint32_t>::max()) {
    return std::unexpected(
        unsupported("Payload of " + std::to_string(core.payload.size()) + " bytes does not fit a 32-bit payload length"));
  }

  TidewellHeader header;
  header.method_tag = method_tag(method);
  header.levels = levels;
  header.scale = core.scale;
  header.coder = static_cast<uint8_t>(core.coder);
  header.samples = static_cast<uint32_t>(n);
  header.min = core.normalisation.min;
  header.max = core.normalisation.max;
  header.mean = core.normalisation.mean;
  header.payload_len = static_cast<uint32_t>(core.payload.size());
  header.quant_multiplier = core.multiplier;

  // A failed allocation of the whole buffer is reported as OutOfMemory, carrying header plus
  // payload size.
  return catch_out_of_memory(BufferError::out_of_memory(kHeaderSize + core.payload.size()),
                             [&]() -> BufferResult<std::vector<uint8_t>> {
                               std::vector<uint8_t> out(kHeaderSize + core.payload.size());
                               const auto header_bytes = header.to_bytes();
                               std::copy(header_bytes.begin(), header_bytes.end(), out.begin());
                               // The payload starts at offset kHeaderSize, right after the header
                               // bytes.
                               std::copy(core.payload.begin(), core.payload.end(), out.begin() + kHeaderSize);
                               return out;
                             });
}

}  // namespace tidewell
