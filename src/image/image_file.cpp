// Opening an image file named on the command line without ever waiting: an
// open of a FIFO waits for a writer, a read of a terminal or socket waits for
// input, a directory has no bytes. Only a regular file is an image file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "zorbel/image.hpp"
#include "zorbel/text.hpp"

namespace zorbel {

int open_image_file(const char* path, FileOpen* why) {
  *why = FileOpen::missing;
  // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for a
  // writer, and is then refused like any other file that is not regular.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  const bool known = fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    *why = known && S_ISDIR(st.st_mode) ? FileOpen::directory : FileOpen::special;
    close(fd);
    errno = *why == FileOpen::directory ? EISDIR : ENODEV;
    return -1;
  }
  // A regular file never blocks; the flag goes so that nothing later sees it.
  const int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  *why = FileOpen::ok;
  return fd;
}

std::FILE* fopen_image_file(const char* path, FileOpen* why) {
  const int fd = open_image_file(path, why);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    close(fd);
    *why = FileOpen::missing;
  }
  return f;
}

std::string not_a_file_text(const char* path, FileOpen why) {
  if (why == FileOpen::directory) return format437("%s ist ein Verzeichnis, keine Bilddatei", name437(path).c_str());
  return format437("%s ist keine gewöhnliche Datei", name437(path).c_str());
}

}  // namespace zorbel
