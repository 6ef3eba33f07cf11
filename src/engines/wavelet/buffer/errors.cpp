#include "src/engines/wavelet/buffer/errors.hpp"

#include <charconv>

namespace tidewell {

bool is_valid_utf8(const uint8_t* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t extra;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      if (b == 0xF0) lo = 0x90;  // overlong
      if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (n - i <= extra) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (size_t k = 2; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string float_text(float value) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  return std::string(buf, end);
}

std::string BufferError::message() const {
  // Tags and magics found in a buffer are shown as text when they are UTF-8, else as question marks.
  const auto found = [&] {
    if (!is_valid_utf8(bytes_.data(), byte_count_)) return std::string(byte_count_, '?');
    return std::string(reinterpret_cast<const char*>(bytes_.data()), byte_count_);
  };
  const auto decimal = [&] { return std::to_string(number_); };
  switch (kind_) {
    case ErrorKind::InvalidMethod: return "Invalid compression method '" + found() + "'";
    case ErrorKind::InvalidMagic: return "Magic should be 'TDWL' but it was '" + found() + "'";
    // The same text as InvalidMethod on purpose: callers know this fault by it.
    case ErrorKind::InvalidFormatTag: return "Invalid compression method '" + found() + "'";
    case ErrorKind::InvalidVersion: return "Invalid header version '" + found() + "'";
    case ErrorKind::TransformFailed: return text_;
    case ErrorKind::DeflateFailed: return text_;
    case ErrorKind::OutOfMemory: return "Out of memory, can't allocate additional " + decimal();
    case ErrorKind::InvalidHeader: return "Header is invalid";
    case ErrorKind::UnsupportedConfiguration:
      return "Unsupported compression configuration '" + text_ + "'";
    case ErrorKind::DecompressionFailed: return "Can't decompress data, reason: " + text_;
    // "scaled", not "scale": the text is the format's own and callers match it; leave it be.
    case ErrorKind::InvalidScale: return "Only scaled 6..12 is supported, but it was " + decimal();
    case ErrorKind::UnknownCoder: return "Unknown entropy coder " + decimal();
  }
  return "Unknown error";
}

const char* payload_reason(Coder coder, DecodeError error) {
  if (error == DecodeError::Truncated) return "Stream truncated";
  return resolve_coder_row(coder).fault_text;
}

}  // namespace tidewell
