// The raw bit stream: fields appended least significant bit first, bytes in order.
#pragma once

#include <cstdint>
#include <vector>

namespace tidewell::predictive {

class BitWriter {
 public:
  // Appends the `count` low bits of `value` (count <= 64; the bits above must be zero).
  void put(uint64_t value, uint32_t count) {
    if (count > 32) {
      put32(value & 0xFFFFFFFF, 32);
      value >>= 32;
      count -= 32;
    }
    put32(value, count);
  }

  // The bytes, the last one padded with zero bits.
  std::vector<uint8_t> finish() {
    while (filled_ > 0) {
      bytes_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      filled_ = filled_ > 8 ? filled_ - 8 : 0;
    }
    return std::move(bytes_);
  }

  uint64_t bits() const { return 8 * uint64_t{bytes_.size()} + filled_; }

 private:
  void put32(uint64_t value, uint32_t count) {
    acc_ |= value << filled_;  // filled_ < 32 here, so nothing is lost
    filled_ += count;
    if (filled_ >= 32) {
      for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(acc_ >> (8 * i)));
      acc_ >>= 32;
      filled_ -= 32;
    }
  }

  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;
  uint32_t filled_ = 0;
};

}  // namespace tidewell::predictive
