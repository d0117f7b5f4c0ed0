// The lock on the store's directory. Several runs may work in one directory
// at once (a second scanner, a script started twice); storing a block and the
// reassembly look at the info file and the fragments and then change them, so
// two runs must not interleave there. flock on the directory itself leaves no
// lock file behind and ends with the process, however it ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "dir_ops.hpp"
#include "steps.hpp"

namespace zorbel {

DirLock::DirLock(const Dir& dir) {
  fd_ = openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // No lock on this file system (some network file systems): the run goes
    // on as runs always did, unserialised.
    close(fd_);
    fd_ = -1;
    return;
  }
}

DirLock::~DirLock() { release(); }

void DirLock::release() {
  if (fd_ < 0) return;
  close(fd_);  // closing the only descriptor of the open directory drops the lock
  fd_ = -1;
}

}  // namespace zorbel
