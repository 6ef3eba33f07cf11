// The codec's single error type. Every failure inside the codec travels as one of these values;
// nested errors (entropy decoders, transform, zlib) are turned into text where they are met.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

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

class TidewellError {
 public:
  static TidewellError invalid_method(std::array<uint8_t, 4> tag) { return {ErrorKind::InvalidMethod, tag}; }
  static TidewellError invalid_magic(std::array<uint8_t, 4> magic) { return {ErrorKind::InvalidMagic, magic}; }
  static TidewellError invalid_format_tag(std::array<uint8_t, 2> tag) { return {ErrorKind::InvalidFormatTag, tag}; }
  static TidewellError invalid_version(std::array<uint8_t, 2> version) { return {ErrorKind::InvalidVersion, version}; }
  static TidewellError transform_failed(std::string text) { return {ErrorKind::TransformFailed, std::move(text)}; }
  static TidewellError deflate_failed(std::string text) { return {ErrorKind::DeflateFailed, std::move(text)}; }
  static TidewellError out_of_memory(uint64_t count) { return {ErrorKind::OutOfMemory, count}; }
  static TidewellError invalid_header() { return {ErrorKind::InvalidHeader, std::monostate{}}; }
  static TidewellError unsupported_configuration(std::string text) {
    return {ErrorKind::UnsupportedConfiguration, std::move(text)};
  }
  static TidewellError decompression_failed(std::string reason) {
    return {ErrorKind::DecompressionFailed, std::move(reason)};
  }
  static TidewellError invalid_scale(uint8_t scale) { return {ErrorKind::InvalidScale, uint64_t{scale}}; }
  static TidewellError unknown_coder(uint8_t coder) { return {ErrorKind::UnknownCoder, uint64_t{coder}}; }

  ErrorKind kind() const { return kind_; }
  // The one-line display text; rendering cannot fail.
  std::string message() const;

 private:
  using Payload =
      std::variant<std::monostate, std::array<uint8_t, 4>, std::array<uint8_t, 2>, std::string, uint64_t>;
  TidewellError(ErrorKind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  ErrorKind kind_;
  Payload payload_;
};

template <class T>
using Result = std::expected<T, TidewellError>;

// Errors of the two entropy decoders; the codec converts them into DecompressionFailed by text.
enum class CModelError : uint8_t { Truncated, InconsistentLength };
enum class AransError : uint8_t { Truncated, BadLength };

const char* message(CModelError error);
const char* message(AransError error);

// Strict UTF-8 validation (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(const uint8_t* bytes, size_t size);

}  // namespace tidewell
