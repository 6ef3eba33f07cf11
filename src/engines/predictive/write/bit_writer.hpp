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

// Where the next bits go. A hot loop holds a copy of its own: the byte stores could alias the
// fields of one in memory, which would be reloaded after every put.
struct BitCursor {
  static constexpr uint32_t kMaxShort = 56;

  uint8_t* at;
  uint64_t acc;     // bits not yet past a whole byte
  uint32_t filled;  // below 8 between puts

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
    acc |= value << filled;  // filled < 8, so the field fits
    filled += count;
    const uint64_t little = std::endian::native == std::endian::little ? acc : std::byteswap(acc);
    std::memcpy(at, &little, 8);
    const uint32_t whole = filled >> 3;
    at += whole;
    acc >>= 8 * whole;  // at most 56
    filled &= 7;
  }
};

class BitWriter {
 public:
  static constexpr uint32_t kMaxShort = BitCursor::kMaxShort;

  // Room for `bits` more bits.
  void reserve(uint64_t bits) {
    const size_t needed = used_ + static_cast<size_t>(bits / 8) + 16;
    if (bytes_.size() < needed) bytes_.resize(std::max(needed, 2 * bytes_.size()));
  }

  // For a run of puts inside the room reserved; resume() takes the cursor back.
  BitCursor cursor() { return {bytes_.data() + used_, acc_, filled_}; }
  void resume(const BitCursor& c) {
    used_ = static_cast<size_t>(c.at - bytes_.data());
    acc_ = c.acc;
    filled_ = c.filled;
  }

  void put(uint64_t value, uint32_t count) {
    BitCursor c = cursor();
    c.put(value, count);
    resume(c);
  }

  // The bytes, the last one padded with zero bits.
  std::vector<uint8_t> finish() {
    bytes_.resize(used_ + (filled_ > 0 ? 1 : 0));
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t used_ = 0;
  uint64_t acc_ = 0;
  uint32_t filled_ = 0;
};

}  // namespace tidewell::predictive
