// libFuzzer entry point of every target: built once per property of fuzz/properties/ (see
// CMakeLists.txt here), TIDEWELL_FUZZ_PROPERTY naming its header and TIDEWELL_FUZZ_HOLDS its check,
// which states what must hold for every input.
#include <cstdint>
#include <cstdlib>
#include <span>

#include TIDEWELL_FUZZ_PROPERTY

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tidewell::fuzz::TIDEWELL_FUZZ_HOLDS(std::span(data, size))) std::abort();
  return 0;
}
