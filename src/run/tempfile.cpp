// The run's temporary file: made once per run beside the fragments, it takes
// the payload of each data block while the block is read, and an accepted
// block's temporary file becomes its fragment by one rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "steps.hpp"
#include "zorbel/block.hpp"
#include "zorbel/run.hpp"

namespace zorbel {

namespace {

// The temporary file, created or emptied; never through a symbolic link.
std::FILE* open_tempfile(const std::string& tempname) {
  const int fd = ::open(tempname.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w+b");
  if (f == nullptr) ::close(fd);
  return f;
}

}  // namespace

PayloadSink tempfile_sink(const std::string& tempname) {
  // One open stream at a time, shared by the three steps of the sink.
  auto file = std::make_shared<std::FILE*>(nullptr);
  PayloadSink sink;
  // The payload must be on the disk before the file becomes a fragment by its
  // rename: a crash must not leave a fragment that is empty or short.
  sink.close = [file] {
    if (*file == nullptr) return true;
    std::FILE* f = *file;
    *file = nullptr;
    bool ok = true;
    int err = 0;
    if (std::fflush(f) != 0 || fsync(fileno(f)) != 0) {
      ok = false;
      err = errno;
    }
    if (std::fclose(f) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (!ok) errno = err;  // the first failure tells why
    return ok;
  };
  sink.open = [file, tempname, close = sink.close] {
    close();
    if (tempname.empty()) return false;
    *file = open_tempfile(tempname);
    return *file != nullptr;
  };
  sink.write = [file](const uint8_t* bytes, std::size_t n) {
    return *file != nullptr && std::fwrite(bytes, 1, n, *file) == n;
  };
  return sink;
}

void make_tempname(Run& run) {
  char pattern[] = "scnXXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) {
    // No name now: the payload stage then reports that it cannot create the
    // temporary file, at the moment one is really needed.
    run.blk.tempname.clear();
  } else {
    close(fd);  // mode 0600 while it holds a payload; a fragment gets the ordinary mode
    run.blk.tempname = pattern;
  }
  run.sink = tempfile_sink(run.blk.tempname);
}

void finish_tempfile(Run& run) {
  close_payload(run.blk);
  if (run.blk.tempname.empty()) return;
  struct stat st {};
  if (lstat(run.blk.tempname.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
    unlink(run.blk.tempname.c_str());
  }
}

}  // namespace zorbel
