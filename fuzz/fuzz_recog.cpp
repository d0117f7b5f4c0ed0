// libFuzzer entry of fuzz_recog; the body is in fuzz_recog_body.cpp.
#include <cstddef>
#include <cstdint>

#include "bodies.hpp"
#include "entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zorbel::fuzz::report("fuzz_recog", zorbel::fuzz::fuzz_recog_body(data, size));
}
