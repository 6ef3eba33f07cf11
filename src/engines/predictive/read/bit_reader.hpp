// Reads the raw bit stream: fields least significant bit first. Reading past the end yields zero
// bits and is remembered, so that the loops reading it need no bounds checks of their own.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace tidewell::predictive {

class BitReader {
 public:
  // The most bits get_short() takes at once.
  static constexpr uint32_t kRefilled = 56;

  explicit BitReader(std::span<const uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}

  // The next `count` bits (count <= 64).
  uint64_t get(uint32_t count) {
    if (count <= kRefilled) return get_short(count);
    const uint64_t low = get_short(32);
    return low | (get_short(count - 32) << 32);
  }

  // The next `count` bits, count <= 56.
  uint64_t get_short(uint32_t count) {
    if (filled_ < count) refill();
    const uint64_t value = acc_ & ((uint64_t{1} << count) - 1);
    acc_ >>= count;
    filled_ -= count;
    return value;
  }

  // True when more bits were read than the bytes hold.
  bool overrun() const { return 8 * pos_ - filled_ > 8 * size_; }

  // True when the bits read end in the last byte (whose unread bits are padding).
  bool ended() const { return (8 * pos_ - filled_ + 7) / 8 == size_; }

 private:
  // Leaves at least kRefilled bits in the accumulator.
  void refill() {
    if (pos_ + 8 <= size_) {
      uint64_t word;
      std::memcpy(&word, data_ + pos_, 8);
      if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
      acc_ |= word << filled_;
      pos_ += (63 - filled_) >> 3;
      filled_ |= 56;
      return;
    }
    while (filled_ <= 56) {
      const uint64_t byte = pos_ < size_ ? data_[pos_] : 0;
      acc_ |= byte << filled_;
      ++pos_;
      filled_ += 8;
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;  // the next byte to load; past size_ once zeros were supplied
  uint64_t acc_ = 0;
  uint32_t filled_ = 0;
};

}  // namespace tidewell::predictive
