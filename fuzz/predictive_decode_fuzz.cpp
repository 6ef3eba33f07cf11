// libFuzzer entry point: fuzz/properties/predictive_decode.hpp states what must hold for every input.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz/properties/predictive_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tidewell::fuzz::predictive_decode_holds(std::span(data, size))) std::abort();
  return 0;
}
