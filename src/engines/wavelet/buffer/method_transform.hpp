// The wavelet transform of a method code; method codes and the library's families agree.
#pragma once

#include "src/engines/wavelet/buffer/buffer_format.hpp"
#include "src/engines/wavelet/transform/wavelet.hpp"

namespace tidewell {

inline wavelet::Transform transform_of(Method method) {
  return wavelet::Transform(static_cast<wavelet::Family>(method));
}

}  // namespace tidewell
