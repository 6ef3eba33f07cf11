// The raw bit stream: fields appended least significant bit first, bytes in order. Writing is
// branchless: every put stores eight bytes and moves on by the whole ones, so the caller
// reserves room (a bound on the bits to come) before a run of puts.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>


namespace tidewell::predictive {

class BitWriter {
 public:
  // Room for `bits` more bits.
  void reserve(uint64_t bits) {
    const size_t needed = used_ + static_cast<size_t>(bits / 8) + 16;
    if (bytes_.size() < needed) bytes_.resize(std::max(needed, 2 * bytes_.size()));
  }

  // Appends the `count` low bits of `value` (count <= 64; the bits above must be zero).
  void put(uint64_t value, uint32_t count) {
    if (count > kMaxShort) {
      put_short(value & 0xFFFFFFFF, 32);
      value >>= 32;
      count -= 32;
    }
    put_short(value, count);
  }

  // The same for count <= kMaxShort.
  void put_short(uint64_t value, uint32_t count) {
    acc_ |= value << filled_;  // filled_ < 8, so the field fits
    filled_ += count;
    const uint64_t little = std::endian::native == std::endian::little ? acc_ : std::byteswap(acc_);
    std::memcpy(bytes_.data() + used_, &little, 8);
    const uint32_t whole = filled_ >> 3;
    used_ += whole;
    acc_ >>= 8 * whole;  // at most 56
    filled_ &= 7;
  }

  // The bytes, the last one padded with zero bits.
  std::vector<uint8_t> finish() {
    bytes_.resize(used_ + (filled_ > 0 ? 1 : 0));
    return std::move(bytes_);
  }

  static constexpr uint32_t kMaxShort = 56;

 private:
  std::vector<uint8_t> bytes_;
  size_t used_ = 0;
  uint64_t acc_ = 0;
  uint32_t filled_ = 0;
};

}  // namespace tidewell::predictive
