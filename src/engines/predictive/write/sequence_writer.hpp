// Codes the integer sequence of a stream (format.hpp): its width, initial scale and block size,
// then the raw bit stream (each block's predictor, each residual's bits below its token) and the
// rANS stream of the tokens.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/engines/predictive/format.hpp"
#include "src/engines/predictive/model.hpp"
#include "src/engines/predictive/write/bit_writer.hpp"

namespace tidewell::predictive {

class SequenceWriter {
 public:
  // A sequence of n values, in blocks of 2^block_log2 predicted by up to max_order values.
  SequenceWriter(size_t n, uint32_t block_log2, uint32_t max_order);

  size_t block_size() const { return size_t{1} << block_log2_; }

  // Codes the next block: block_size() values, fewer for the last.
  void add_block(const int64_t* values, size_t count);

  // Appends the coded sequence to `out`.
  void finish(std::vector<uint8_t>& out);

 private:
  void model_block(const int64_t* residuals, size_t count);
  void start_lane(uint32_t lane, const int64_t* residuals, size_t count);

  size_t n_;
  uint32_t block_log2_;
  uint32_t max_order_;
  size_t done_ = 0;
  uint32_t width_ = 0;
  Lanes lanes_;
  uint32_t lane_ = 0;  // the lane of the next value
  std::array<uint8_t, kMaxLanes> initial_scales_{};
  // kMaxOrder values of history, then the block.
  std::vector<int64_t> work_;
  std::vector<int64_t> residuals_;
  std::vector<int64_t> alternative_;  // of another predictor, while choosing
  std::vector<double> scratch_;
  Scale scale_{0};  // of the current lane
  BitWriter raw_;
  // Each value's token and context, in the order of the values.
  std::vector<uint8_t> tokens_;
  std::vector<uint8_t> contexts_of_;
};

}  // namespace tidewell::predictive
