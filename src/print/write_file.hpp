// Opens and writes whole output files, checking every write and the close. A
// file that the call created and could not fill completely is removed, so no
// truncated page is left behind; a file that was there before is never removed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "zorbel/print.hpp"

namespace zorbel::print {

// Opens path for writing; *created tells whether this call made the file.
// The file is first created as a new one: that never follows a link or
// truncates anything, so under Existing::refuse a file of the name, even one
// made a moment ago by someone else, stays as it was.
inline int open_output(const std::string& path, Existing existing, bool* created) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  *created = fd >= 0;
  if (fd < 0 && errno == EEXIST && existing == Existing::replace)
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd;
}

// Why open_output failed with errno e.
inline std::string open_failure(const std::string& path, int e, Existing existing) {
  if (e == EEXIST && existing == Existing::refuse) return path + " exists already: not overwritten";
  return "cannot create " + path + ": " + std::strerror(e);
}

inline bool write_file(const std::string& path, std::string_view bytes, std::string* err, Existing existing) {
  bool created = false;
  const int fd = open_output(path, existing, &created);
  if (fd < 0) {
    if (err) *err = open_failure(path, errno, existing);
    return false;
  }
  int e = 0;
  const char* p = bytes.data();
  for (size_t left = bytes.size(); left > 0 && e == 0;) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      e = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0) {
    if (created) ::unlink(path.c_str());
    if (err) *err = "cannot write " + path + ": " + std::strerror(e);
    return false;
  }
  return true;
}

}  // namespace zorbel::print
