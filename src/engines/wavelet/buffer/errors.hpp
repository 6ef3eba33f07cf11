// The bare buffer's error: the module tidewell's twelve kinds, each with its exact text, and the
// fault it means to callers beyond the module. Every failure inside the buffer travels as one;
// the decoders' kinds and the transform's and zlib's texts become one where they are met.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "src/engines/wavelet/buffer/buffer_format.hpp"
#include "src/engines/wavelet/coders/coder_table.hpp"
#include "src/common/fault.hpp"

namespace tidewell {

enum class ErrorKind : uint8_t {
  InvalidMethod,
  InvalidMagic,
  InvalidFormatTag,
  InvalidVersion,
  TransformFailed,
  DeflateFailed,
  OutOfMemory,
  InvalidHeader,
  UnsupportedConfiguration,
  DecompressionFailed,
  InvalidScale,
  UnknownCoder,
};

class BufferError {
 public:
  static BufferError invalid_method(std::array<uint8_t, 4> tag) { return bytes(ErrorKind::InvalidMethod, tag, 4); }
  static BufferError invalid_magic(std::array<uint8_t, 4> magic) { return bytes(ErrorKind::InvalidMagic, magic, 4); }
  static BufferError invalid_format_tag(std::array<uint8_t, 2> tag) {
    return bytes(ErrorKind::InvalidFormatTag, {tag[0], tag[1]}, 2);
  }
  static BufferError invalid_version(std::array<uint8_t, 2> version) {
    return bytes(ErrorKind::InvalidVersion, {version[0], version[1]}, 2);
  }
  // The transform's text; `fault` says what its failure means where it was met.
  static BufferError transform_failed(std::string text, Fault fault = Fault::Internal) {
    return BufferError(ErrorKind::TransformFailed, fault, std::move(text));
  }
  static BufferError deflate_failed(std::string text) {
    return BufferError(ErrorKind::DeflateFailed, Fault::Internal, std::move(text));
  }
  static BufferError out_of_memory(uint64_t count) {
    return number(ErrorKind::OutOfMemory, Fault::OutOfMemory, count);
  }
  static BufferError invalid_header(Fault fault = Fault::Damaged) {
    return BufferError(ErrorKind::InvalidHeader, fault);
  }
  static BufferError unsupported_configuration(std::string text) {
    return BufferError(ErrorKind::UnsupportedConfiguration, Fault::InvalidSetting, std::move(text));
  }
  static BufferError decompression_failed(std::string reason, Fault fault = Fault::Damaged) {
    return BufferError(ErrorKind::DecompressionFailed, fault, std::move(reason));
  }
  static BufferError invalid_scale(uint8_t scale) { return number(ErrorKind::InvalidScale, Fault::Damaged, scale); }
  static BufferError unknown_coder(uint8_t coder) { return number(ErrorKind::UnknownCoder, Fault::Damaged, coder); }

  ErrorKind kind() const { return kind_; }
  // What the failure means to a caller beyond the module, which shows only the message.
  Fault fault() const { return fault_; }
  // The one-line display text; rendering cannot fail.
  std::string message() const;
  // The error as the layers above the module carry it.
  Error error() const { return {fault_, message()}; }

 private:
  BufferError(ErrorKind kind, Fault fault, std::string text = {})
      : kind_(kind), fault_(fault), text_(std::move(text)) {}
  // Only a header holds bytes to show, so these are all faults of damaged data.
  static BufferError bytes(ErrorKind kind, std::array<uint8_t, 4> found, uint8_t count) {
    BufferError e(kind, Fault::Damaged);
    e.bytes_ = found;
    e.byte_count_ = count;
    return e;
  }
  static BufferError number(ErrorKind kind, Fault fault, uint64_t value) {
    BufferError e(kind, fault);
    e.number_ = value;
    return e;
  }

  // Each kind uses at most one of these: the bytes found, a number or a text.
  ErrorKind kind_;
  Fault fault_;
  uint8_t byte_count_ = 0;
  std::array<uint8_t, 4> bytes_{};
  uint64_t number_ = 0;
  std::string text_;
};

template <class T>
using BufferResult = std::expected<T, BufferError>;

// The reason text of a decoder failure, as users see it after "Can't decompress data, reason: ".
// Each coder words its faults its own way, and these texts are part of what callers rely on.
const char* payload_reason(Coder coder, DecodeError error);

// A float in a message as it would be typed back in: shortest round-trip form ("1e+40", "nan",
// "-inf").
std::string float_text(float value);

// Strict UTF-8 validation (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(const uint8_t* bytes, size_t size);

}  // namespace tidewell
