// libFuzzer entry point: fuzz/properties/hdf5_parameters.hpp states what must hold for every input.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz/properties/hdf5_parameters.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tidewell::fuzz::hdf5_parameters_holds(std::span(data, size))) std::abort();
  return 0;
}
