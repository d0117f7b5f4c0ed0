// The libFuzzer side of a target: a broken invariant is reported and aborts,
// so that libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zorbel::fuzz {

inline int report(const char* target, const std::string& fault) {
  if (fault.empty()) return 0;
  std::fprintf(stderr, "%s: %s\n", target, fault.c_str());
  std::abort();
}

}  // namespace zorbel::fuzz
