// Files of the store's directory through its descriptor.
#include "dir_ops.hpp"

#include "zorbel/store.hpp"

#include <dirent.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zorbel {

int dir_open(int dir, const std::string& name, int flags, mode_t mode) {
  // The mode takes effect only when the flags create a file, so plain opens can leave it at 0.
  return openat(dir, name.c_str(), flags | O_CLOEXEC, mode);
}

int dir_lstat(int dir, const std::string& name, struct stat* st) {
  return fstatat(dir, name.c_str(), st, AT_SYMLINK_NOFOLLOW);
}

int dir_rename(int dir, const std::string& from, const std::string& to) {
  return renameat(dir, from.c_str(), dir, to.c_str());
}

int dir_unlink(int dir, const std::string& name) { return unlinkat(dir, name.c_str(), 0); }

std::vector<std::string> dir_list(int dir) {
  std::vector<std::string> names;
  // A descriptor of its own for the listing: closedir closes it.
  const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that cannot be opened gives the same empty list as an empty one.
  if (fd < 0) return names;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    // fdopendir takes over the descriptor only on success, so here it is still ours to close.
    close(fd);
    return names;
  }
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return names;
}

int dir_mkstemp(int dir, char* name) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::size_t len = std::strlen(name);
  // The length is tested first, so that name + len - 6 cannot point before the buffer.
  if (len < 6 || std::strcmp(name + len - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char r[6];
    if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) return -1;
    // sizeof counts the closing NUL, hence the - 1: the modulus is 62, and a byte of 200 gives
    // index 14, 'O'.
    for (int i = 0; i < 6; ++i) name[len - 6 + i] = kChars[r[i] % (sizeof kChars - 1)];
    const int fd = dir_open(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    // Only a name already taken is worth another draw; any other error goes back with its errno.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

Dir dir_of(int fd) { return Dir{fd, ordinary_mode()}; }

mode_t ordinary_mode() {
  mode_t mask = 022;
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      unsigned m = 0;
      // The blank in the format also matches the tab after the colon; %o reads "0022" as octal.
      if (std::sscanf(line, "Umask: %o", &m) == 1) {
        mask = static_cast<mode_t>(m & 0777);
        break;
      }
    }
    std::fclose(f);
  }
  // A umask of 022 gives 0644, one of 077 gives 0600.
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace zorbel
