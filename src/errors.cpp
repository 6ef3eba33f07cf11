/*
 * Turns the codec's errors into display text and checks bytes for UTF-8. TidewellError::message
 * picks its wording from the kind and reads whichever payload alternative that kind's factory
 * stored. Tags and magics are shown through bytes_as_text, which calls is_valid_utf8 before
 * showing the raw bytes. The two entropy-decoder enums get fixed texts of their own.
 */
#include "src/errors.hpp"


namespace tidewell {
namespace {

// Tags and magics found in a buffer are shown as text when they are UTF-8, else as question marks.
template <size_t N>
std::string bytes_as_text(const std::array<uint8_t, N>& bytes) {
  if (!is_valid_utf8(bytes.data(), N)) return std::string(N, '?');
  return std::string(reinterpret_cast<const char*>(bytes.data()), N);
}

}  // namespace

bool is_valid_utf8(const uint8_t* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The lead byte sets how many continuation bytes follow and may narrow the range allowed for
    // the first of them; the later ones need only the 10xxxxxx pattern.
    size_t extra;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    // Lead bytes 0xC0 and 0xC1 fall to the else branch, since they could only start overlong
    // two-byte forms.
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
    // This rejects a sequence cut short by the end of the buffer. Since i < n, the subtraction
    // cannot wrap: with n = 3, i = 1 and extra = 2, only one byte follows the lead, so 2 <= 2
    // rejects.
    if (n - i <= extra) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (size_t k = 2; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string TidewellError::message() const {
  // std::get throws when the payload holds another alternative, so each case below calls only the
  // accessor that matches the payload its factory stores.
  const auto text = [&] { return std::get<std::string>(payload_); };
  const auto number = [&] { return std::get<uint64_t>(payload_); };
  const auto four = [&] { return bytes_as_text(std::get<std::array<uint8_t, 4>>(payload_)); };
  const auto two = [&] { return bytes_as_text(std::get<std::array<uint8_t, 2>>(payload_)); };
  switch (kind_) {
    case ErrorKind::InvalidMethod: return "Invalid compression method '" + four() + "'";
    case ErrorKind::InvalidMagic: return "Magic should be 'TDWL' but it was '" + four() + "'";
    case ErrorKind::InvalidFormatTag: return "Invalid compression method '" + two() + "'";
    case ErrorKind::InvalidVersion: return "Invalid header version '" + two() + "'";
    case ErrorKind::TransformFailed: return text();
    case ErrorKind::DeflateFailed: return text();
    case ErrorKind::OutOfMemory: return "Out of memory, can't allocate additional " + std::to_string(number());
    case ErrorKind::InvalidHeader: return "Header is invalid";
    case ErrorKind::UnsupportedConfiguration:
      return "Unsupported compression configuration '" + text() + "'";
    case ErrorKind::DecompressionFailed: return "Can't decompress data, reason: " + text();
    case ErrorKind::InvalidScale: return "Only scaled 6..12 is supported, but it was " + std::to_string(number());
    case ErrorKind::UnknownCoder: return "Unknown entropy coder " + std::to_string(number());
  }
  // Reached only for a kind_ value outside the enumerators, since every case above returns.
  return "Unknown error";
}

const char* message(CModelError error) {
  switch (error) {
    case CModelError::Truncated: return "Stream truncated";
    case CModelError::InconsistentLength: return "Inconsistent length in coefficient stream";
  }
  return "Unknown coefficient stream error";
}

const char* message(AransError error) {
  switch (error) {
    case AransError::Truncated: return "Stream truncated";
    case AransError::BadLength: return "Inconsistent or oversized length in stream";
  }
  return "Unknown stream error";
}

}  // namespace tidewell
