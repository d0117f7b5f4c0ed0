// libFuzzer entry of fuzz_pcx; the body is in fuzz_pcx_body.cpp.
#include <cstddef>
#include <cstdint>

#include "bodies.hpp"
#include "entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zorbel::fuzz::report("fuzz_pcx", zorbel::fuzz::fuzz_pcx_body(data, size));
}
