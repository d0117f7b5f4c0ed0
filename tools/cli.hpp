// What the command-line tools share: the error exit, names shown safely, and
// checked numbers from option values. Each tool defines tool_name().
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zorbel/version.hpp"

namespace zorbel::cli {

// The tool's name, for its messages.
const char* tool_name();

[[noreturn]] inline void die(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", tool_name(), text.c_str());
  std::exit(1);
}

// --version: the tool's name and the one version of the programs.
[[noreturn]] inline void version() {
  std::printf("%s %s\n", tool_name(), kVersion);
  std::exit(std::fflush(stdout) == 0 ? 0 : 1);
}

// A name from the command line, shown with control bytes made visible.
inline std::string shown(const std::string& name) {
  std::string s;
  for (unsigned char c : name) s += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  return s;
}

// The whole number in option value v, within lo..hi; anything else ends the tool.
inline int whole(const std::string& opt, const std::string& v, int lo, int hi) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(v.c_str(), &end, 10);
  if (v.empty() || *end != '\0' || errno != 0 || n < lo || n > hi)
    die(opt + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not '" +
        shown(v) + "'");
  return static_cast<int>(n);
}

// The finite number in option value v, within lo..hi.
inline double real(const std::string& opt, const std::string& v, double lo, double hi) {
  char* end = nullptr;
  errno = 0;
  const double x = std::strtod(v.c_str(), &end);
  if (v.empty() || *end != '\0' || errno != 0 || !std::isfinite(x) || x < lo || x > hi)
    die(opt + " needs a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not '" + shown(v) +
        "'");
  return x;
}

// Whether path names the file `a` describes (so an output never overwrites an input).
inline bool same_file(const struct stat& a, const std::string& path) {
  struct stat b {};
  return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace zorbel::cli
