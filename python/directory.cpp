// Restored files into a directory through its descriptor: every name looked
// at and made inside it (no path is put together), a temporary file renamed
// into place without replacing anything, so that a file appearing meanwhile
// under the name is never written over either.
#include "directory.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string_view>

namespace zorbel::python {

namespace {

constexpr unsigned kMaxBeside = 9999;  // names beside a file tried, as the program tries them

bool write_all(int fd, const uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Whether `name` is a plain file (not followed through a link) holding
// exactly `bytes`: the file restored there before.
bool holds(const Directory& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  // Not blocking on a FIFO under the name.
  const int fd = openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == bytes.size();
  uint8_t buffer[1 << 16];
  std::size_t at = 0;
  while (same) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      same = n == 0 && at == bytes.size();
      break;
    }
    const auto got = static_cast<std::size_t>(n);
    same = at + got <= bytes.size() && std::equal(buffer, buffer + got, bytes.begin() + static_cast<std::ptrdiff_t>(at));
    at += got;
  }
  close(fd);
  return same;
}

// The bytes in a new temporary file of the directory, synced and closed:
// its name, or "" with errno set.
std::string temp_with(const Directory& dir, const std::vector<uint8_t>& bytes) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "zorbel-%08x.tmp", static_cast<unsigned>(random()));
    // The mode of any new file (0666 less the umask), as the restored file gets it.
    const int fd = openat(dir.fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return "";
    }
    const bool ok = write_all(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    const int err = errno;
    if (close(fd) != 0 || !ok) {
      const int first = ok ? errno : err;
      unlinkat(dir.fd, name, 0);
      errno = first;
      return "";
    }
    return name;
  }
  errno = EEXIST;
  return "";
}

// Gives the temporary file the name unless something has it: 0, or errno
// (EEXIST when the name is taken).
int move_without_replacing(const Directory& dir, const std::string& tmp, const std::string& name) {
  if (renameat2(dir.fd, tmp.c_str(), dir.fd, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system that cannot rename so: a second link fails as well where
  // the name is taken.
  if (linkat(dir.fd, tmp.c_str(), dir.fd, name.c_str(), 0) != 0) return errno;
  unlinkat(dir.fd, tmp.c_str(), 0);
  return 0;
}

PlacedFile failed(const Directory& dir, const std::string& tmp, const std::string& name, int err) {
  if (!tmp.empty()) unlinkat(dir.fd, tmp.c_str(), 0);
  return PlacedFile{PlacedFile::How::failed, name, err};
}

}  // namespace

bool open_directory(const std::string& path, Directory* dir) {
  dir->fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  dir->path = path;
  return dir->fd >= 0;
}

void close_directory(Directory& dir) {
  if (dir.fd >= 0) close(dir.fd);
  dir.fd = -1;
}

bool name_stays_here(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

std::string beside_name(const std::string& name, unsigned n) {
  // The blocks name a file NAME.EXT: the extension from the last dot.
  const std::size_t dot = name.rfind('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  const std::string tag = "~" + std::to_string(n);
  if (base.size() <= 8 && ext.size() <= 4) base.resize(std::min(base.size(), 8 - std::min<std::size_t>(8, tag.size())));
  return base + tag + ext;
}

PlacedFile place_file(const Directory& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  if (!name_stays_here(name)) return PlacedFile{PlacedFile::How::refused, name, 0};
  std::string tmp;  // written once, when a free name is met
  for (unsigned n = 0; n <= kMaxBeside; ++n) {
    const std::string candidate = n == 0 ? name : beside_name(name, n);
    struct stat st {};
    if (fstatat(dir.fd, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!holds(dir, candidate, bytes)) continue;
      if (!tmp.empty()) unlinkat(dir.fd, tmp.c_str(), 0);
      return PlacedFile{PlacedFile::How::already_there, candidate, 0};
    }
    if (errno != ENOENT) return failed(dir, tmp, candidate, errno);
    if (tmp.empty()) {
      tmp = temp_with(dir, bytes);
      if (tmp.empty()) return failed(dir, tmp, candidate, errno);
    }
    const int err = move_without_replacing(dir, tmp, candidate);
    if (err == 0) return PlacedFile{PlacedFile::How::written, candidate, 0};
    // Taken since it was looked at: the next name beside it.
    if (err != EEXIST) return failed(dir, tmp, candidate, err);
  }
  return failed(dir, tmp, name, EEXIST);
}

}  // namespace zorbel::python
