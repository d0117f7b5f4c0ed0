// Writes a whole output file, checking every write and the close. A file that
// this call created and could not fill completely is removed, so no truncated
// page is left behind; a path that existed before (a device, a file being
// replaced) is never removed.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace zorbel::print {

inline bool write_file(const std::string& path, std::string_view bytes, std::string* err) {
  auto fail = [&](const char* what, int e) {
    if (err) *err = "cannot " + std::string(what) + " " + path + ": " + std::strerror(e);
    return false;
  };
  struct stat st;
  const bool existed = ::stat(path.c_str(), &st) == 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return fail("create", errno);
  errno = 0;
  const size_t n = std::fwrite(bytes.data(), 1, bytes.size(), f);
  int e = errno;
  bool ok = n == bytes.size();
  if (ok && std::fflush(f) != 0) ok = false, e = errno;
  if (std::fclose(f) != 0 && ok) ok = false, e = errno;
  if (!ok) {
    if (!existed) std::remove(path.c_str());
    return fail("write", e ? e : EIO);
  }
  return true;
}

}  // namespace zorbel::print
