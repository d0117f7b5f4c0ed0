// libFuzzer entry of fuzz_recovery; the body is in fuzz_recovery_body.cpp.
#include <cstddef>
#include <cstdint>

#include "bodies.hpp"
#include "entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zorbel::fuzz::report("fuzz_recovery", zorbel::fuzz::fuzz_recovery_body(data, size));
}
