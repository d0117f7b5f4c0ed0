// libFuzzer entry of fuzz_info; the body is in fuzz_info_body.cpp.
#include <cstddef>
#include <cstdint>

#include "bodies.hpp"
#include "entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zorbel::fuzz::report("fuzz_info", zorbel::fuzz::fuzz_info_body(data, size));
}
