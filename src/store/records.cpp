// What the directory records of one restored file: the info line, the
// fragments under the base name, and the restored file once it exists. The
// store step and the reassembly both decide from these.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dir_ops.hpp"
#include "steps.hpp"
#include "zorbel/format.hpp"
#include "zorbel/store.hpp"

namespace zorbel {

namespace {

constexpr std::size_t kReadBuffer = 65536;

bool same_file(const Dir& dir, const std::string& name, const struct stat& other) {
  struct stat st {};
  return dir_lstat(dir.fd, name, &st) == 0 && st.st_dev == other.st_dev && st.st_ino == other.st_ino;
}

}  // namespace

bool disk_full(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

std::string fragment_name(const std::string& base, unsigned i) { return base + "." + std::to_string(i); }

FragmentKind fragment_kind(const Dir& dir, const std::string& name, uint64_t* size) {
  struct stat st {};
  if (dir_lstat(dir.fd, name, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? FragmentKind::Missing : FragmentKind::Other;
  // Every fragment is a file of its own that this program made. A link (symbolic
  // or hard) could make the join copy another file's bytes into the restored file.
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return FragmentKind::Other;
  if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
  return FragmentKind::Plain;
}

int open_fragment(const Dir& dir, const std::string& name) {
  // O_NOFOLLOW: never through a symbolic link; O_NONBLOCK: a FIFO planted
  // between the check and the open cannot stop the run.
  const int fd = dir_open(dir.fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    close(fd);
    return -1;
  }
  return fd;
}

bool read_plain(const Dir& dir, const std::string& name, std::size_t max, std::string* out) {
  const int fd = open_fragment(dir, name);
  if (fd < 0) return false;
  out->clear();
  bool ok = true;
  char buf[4096];
  while (ok) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out->append(buf, static_cast<std::size_t>(n));
    ok = out->size() <= max;
  }
  close(fd);
  return ok;
}

int make_temp(const Dir& dir, char* name) {
  const int fd = dir_mkstemp(dir.fd, name);
  // Held until the file is closed: a run that starts meanwhile leaves it be.
  if (fd >= 0) flock(fd, LOCK_EX | LOCK_NB);
  return fd;
}

WriteStep write_by_rename(const Dir& dir, const std::string& name, const uint8_t* data, std::size_t size, int* err) {
  char tmp[] = "scnXXXXXX";
  const int fd = make_temp(dir, tmp);
  if (fd < 0) {
    *err = errno;
    return WriteStep::Create;
  }
  bool ok = write_all(fd, reinterpret_cast<const char*>(data), size);
  *err = errno;
  // Mode 0600 until the file is whole, as every temporary file of ours.
  give_normal_mode(dir, fd);
  if (close(fd) != 0 && ok) {
    ok = false;
    *err = errno;
  }
  if (!ok) {
    dir_unlink(dir.fd, tmp);
    return WriteStep::Write;
  }
  if (dir_rename(dir.fd, tmp, name) != 0) {
    *err = errno;
    dir_unlink(dir.fd, tmp);
    return WriteStep::Rename;
  }
  return WriteStep::Done;
}

bool expected_size(const InfoLine& info, unsigned i, uint64_t* size) {
  const uint64_t total = info.block_total;
  const uint64_t bytes = info.block_bytes;
  if (i < 1 || i > total) return false;
  if (total == 1) {
    *size = bytes;
    return true;
  }
  // The block stored last gives the count of every block but the last.
  if (info.block_no < 1 || static_cast<uint64_t>(info.block_no) > total) return false;
  const uint64_t no = static_cast<uint64_t>(info.block_no);
  const uint64_t count = info.block_ocount;
  uint64_t per = count;
  if (no == total) {
    if (bytes < count || (bytes - count) % (total - 1) != 0) return false;
    per = (bytes - count) / (total - 1);
  }
  // Every block but the last full, the last one holding 1 .. per bytes.
  if (per < 1 || (total - 1) * per >= bytes || bytes > total * per) return false;
  *size = i < total ? per : bytes - (total - 1) * per;
  return true;
}

bool file_identity(const Dir& dir, const std::string& name, uint32_t* crc, uint64_t* size) {
  const int fd = dir_open(dir.fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  uint32_t c = 0;
  uint64_t n = 0;
  std::string buffer(kReadBuffer, '\0');
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return false;
    }
    if (got == 0) break;
    c = format::crc32_add(c, reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<std::size_t>(got));
    n += static_cast<uint64_t>(got);
  }
  close(fd);
  *crc = c;
  *size = n;
  return true;
}

bool restored_complete(const Dir& dir, const InfoLine& info) {
  if (!info.has_identity) return false;
  struct stat st {};
  if (dir_lstat(dir.fd, info.filename, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<uint64_t>(st.st_size) != info.block_bytes) return false;
  uint32_t crc = 0;
  uint64_t size = 0;
  return file_identity(dir, info.filename, &crc, &size) && size == info.block_bytes && crc == info.identity;
}

void clear_record(const Dir& dir, const InfoLine& info, const std::string& infname) {
  struct stat restored {};
  if (dir_lstat(dir.fd, info.filename, &restored) != 0) return;  // nothing proves the record stale
  for (unsigned i = 1; i <= info.block_total; ++i) {
    if (std::find(info.blocked.begin(), info.blocked.end(), i) != info.blocked.end()) continue;  // not ours
    const std::string name = fragment_name(info.block_name, i);
    if (!same_file(dir, name, restored)) dir_unlink(dir.fd, name);
  }
  // The info file last: as long as it is there, the next run finds the rest.
  if (info.has_identity) remove_records(dir, info, info.identity);
  if (!same_file(dir, infname, restored)) dir_unlink(dir.fd, infname);
}

}  // namespace zorbel
