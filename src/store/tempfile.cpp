// The run's temporary file: made once per run beside the fragments, it takes
// the payload of each data block while the block is read, and an accepted
// block's temporary file becomes its fragment by one rename. Every temporary
// file of a run is locked (flock) while the run uses it, so that a run that
// starts later can remove the ones that killed runs left, and only those.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "dir_ops.hpp"
#include "steps.hpp"
#include "zorbel/report.hpp"
#include "zorbel/text.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/format.hpp"
#include "zorbel/recover.hpp"
#include "zorbel/store.hpp"

namespace zorbel {

namespace {

// A payload is at most this long; so is everything else a run writes to its
// temporary files but a record (which parses as one) and a restored file.
constexpr off_t kMaxPayload = 65535;
constexpr std::size_t kMaxRecordBytes = 64 + (recover::kMaxRecordLines + 7) / 8 + 18 * recover::kMaxRecordLines;
// Seconds a file must be unchanged before it counts as left behind: between
// creating a temporary file and locking it, a live run holds no lock on it.
constexpr std::time_t kSettle = 10;

// The lock on the run's temporary file: a descriptor of the file that holds
// an flock from its creation until it is renamed into a fragment, removed, or
// the run ends. The payload stream is opened and closed per block; the lock
// must not lapse in between, while a payload waits for its rename.
struct TempHold {
  int fd = -1;
  ~TempHold() {
    if (fd >= 0) close(fd);
  }
  // Holds the file open as `file` (a new one when the name was made anew).
  void hold(int file) {
    struct stat now {}, held {};
    if (fd >= 0 && fstat(fd, &held) == 0 && fstat(file, &now) == 0 && held.st_dev == now.st_dev &&
        held.st_ino == now.st_ino)
      return;
    if (fd >= 0) close(fd);
    fd = dup(file);
    if (fd >= 0) flock(fd, LOCK_EX | LOCK_NB);
  }
};

// The temporary file, created or emptied; never through a symbolic link.
std::FILE* open_tempfile(const Dir& dir, const std::string& tempname, TempHold& hold) {
  const int fd = dir_open(dir.fd, tempname, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  hold.hold(fd);
  std::FILE* f = ::fdopen(fd, "w+b");
  if (f == nullptr) ::close(fd);
  return f;
}

// "scn" and six characters of mkstemp's alphabet.
bool temp_pattern(const std::string& name) {
  if (name.size() != 9 || name.compare(0, 3, "scn") != 0) return false;
  for (std::size_t i = 3; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// A file larger than any payload is ours only when its bytes say so: a
// record, or the copy of a join cut short, which is an info file's restored
// file whole (its size and identity).
bool large_and_ours(int fd, off_t size, const std::vector<InfoLine>& sets) {
  if (static_cast<std::size_t>(size) <= kMaxRecordBytes) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (pread(fd, bytes.data(), bytes.size(), 0) != size) return false;
    recover::LineRecord rec;
    if (recover::parse_record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &rec)) return true;
  }
  bool sized = false;
  for (const InfoLine& s : sets) sized = sized || (s.has_identity && s.block_bytes == static_cast<uint64_t>(size));
  if (!sized) return false;
  uint32_t crc = 0;
  std::vector<uint8_t> buf(65536);
  for (off_t at = 0; at < size;) {
    const ssize_t n = pread(fd, buf.data(), buf.size(), at);
    if (n <= 0) return false;
    crc = format::crc32_add(crc, buf.data(), static_cast<std::size_t>(n));
    at += n;
  }
  for (const InfoLine& s : sets)
    if (s.has_identity && s.block_bytes == static_cast<uint64_t>(size) && s.identity == crc) return true;
  return false;
}

// Whether `name` is a temporary file that a killed run left: the name
// mkstemp makes from "scnXXXXXX"; a plain file of one link, of this user,
// in mode 0600 (ours keep it until they are renamed), unchanged for a few
// seconds; no running zorbel holds
// its lock; and its content is a run's: at most a payload (a block being
// read, or an info line), or a record, or the whole of a file being joined.
// `fd` is left open on it, locked, when it is.
bool stale_temp(const Dir& dir, const std::string& name, const std::vector<InfoLine>& sets, int* fd) {
  if (!temp_pattern(name)) return false;
  *fd = dir_open(dir.fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (*fd < 0) return false;
  struct stat st {};
  const bool ours = fstat(*fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid() &&
                    (st.st_mode & 07777) == 0600 &&
                    // A run takes its lock a moment after it creates a file.
                    st.st_mtime <= std::time(nullptr) - kSettle &&
                    // Held by a running zorbel (or no such lock here): left alone.
                    flock(*fd, LOCK_EX | LOCK_NB) == 0 &&
                    (st.st_size <= kMaxPayload || large_and_ours(*fd, st.st_size, sets));
  if (!ours) {
    close(*fd);
    *fd = -1;
  }
  return ours;
}

// The sink over `tempname`, holding the lock on the file `made` (-1: none yet).
PayloadSink make_sink(const Dir& dir, const std::string& tempname, int made) {
  // One open stream at a time, shared by the three steps of the sink.
  auto file = std::make_shared<std::FILE*>(nullptr);
  auto hold = std::make_shared<TempHold>();
  if (made >= 0) hold->hold(made);
  PayloadSink sink;
  // `durable`: the payload is on the disk before the file becomes a fragment
  // by its rename, so that a crash cannot leave a fragment empty or short.
  sink.close = [file](bool durable) {
    if (*file == nullptr) return true;
    std::FILE* f = *file;
    *file = nullptr;
    bool ok = true;
    int err = 0;
    if (std::fflush(f) != 0 || (durable && fsync(fileno(f)) != 0)) {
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
  sink.open = [file, hold, dir, tempname, close = sink.close] {
    close(false);
    if (tempname.empty()) return false;
    *file = open_tempfile(dir, tempname, *hold);
    return *file != nullptr;
  };
  sink.write = [file](const uint8_t* bytes, std::size_t n) {
    return *file != nullptr && (n == 0 || std::fwrite(bytes, 1, n, *file) == n);
  };
  return sink;
}

}  // namespace

PayloadSink tempfile_sink(const Dir& dir, const std::string& tempname) { return make_sink(dir, tempname, -1); }

void make_tempname(Store& store) {
  const Dir& dir = store.dir;
  TempFile& tmp = store.tmp;
  char pattern[] = "scnXXXXXX";
  const int fd = make_temp(dir, pattern);
  if (fd < 0) {
    // No name now: storing a payload then reports that it cannot create the
    // temporary file, at the moment one is really needed.
    tmp.tempname.clear();
    tmp.sink = tempfile_sink(dir, tmp.tempname);
    return;
  }
  // Mode 0600 while it holds a payload; a fragment gets the ordinary mode.
  tmp.tempname = pattern;
  tmp.sink = make_sink(dir, tmp.tempname, fd);
  close(fd);  // the sink holds the lock on a descriptor of its own
}

bool close_temp(Store& store) {
  TempFile& tmp = store.tmp;
  if (!tmp.fout) return true;
  tmp.fout = false;
  return tmp.sink.close(tmp.durable);
}

void write_temp(Store& store) {
  TempFile& tmp = store.tmp;
  const Block& blk = store.blk;
  tmp.write_failed = false;
  tmp.write_errno = 0;
  if (!blk.opened) return;
  close_temp(store);
  // A fragment of a file whose identity its blocks carry need not reach the
  // disk now: the join checks the whole file by its identity before it
  // removes anything (and syncs the restored file), so one lost in a crash is
  // only read again. Without an identity nothing would notice: synced.
  tmp.durable = !format::has_identity(blk.block_mark);
  if (!tmp.sink.open || !tmp.sink.open())
    throw Fatal{cp437("Fehler: eine benoetigte Temporärdatei kann nicht angelegt werden")};
  tmp.fout = true;
  // A block whose payload did not reach the file in full is never stored:
  // marked here, refused by the store steps; a full disk ends the run there.
  const bool written = tmp.sink.write(blk.payload.data(), blk.payload.size()) && (blk.fout || close_temp(store));
  if (!written) {
    tmp.write_errno = errno;
    tmp.write_failed = true;
    close_temp(store);
    pr_Info(store.obs, cp437("Fehler: Temporärdatei nicht geschrieben, Block wird ignoriert"));
  }
}

void finish_tempfile(Store& store) {
  const Dir& dir = store.dir;
  close_temp(store);
  if (store.tmp.tempname.empty()) return;
  struct stat st {};
  if (dir_lstat(dir.fd, store.tmp.tempname, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
    dir_unlink(dir.fd, store.tmp.tempname);
  }
}

int remove_stale_temps(Store& store) {
  const Dir& dir = store.dir;
  DirLock lock(dir);
  // Without the lock another run could be between its steps: nothing goes.
  if (!lock.held()) return 0;
  std::vector<std::string> names;
  std::vector<InfoLine> sets;
  for (const std::string& name : dir_list(dir.fd)) {
    if (temp_pattern(name)) names.push_back(name);
    InfoLine info;
    if (is_info_name(name) && name[0] != '.' && read_info(dir, name.c_str(), &info) == 0) sets.push_back(info);
  }
  int removed = 0;
  for (const std::string& name : names) {
    int fd = -1;
    if (!stale_temp(dir, name, sets, &fd)) continue;
    if (dir_unlink(dir.fd, name) == 0) ++removed;
    close(fd);
  }
  if (removed > 0)
    pr_Info(store.obs, removed == 1 ? cp437("1 Temporärdatei eines abgebrochenen Laufs entfernt")
                                  : format437("%d Temporärdateien abgebrochener Läufe entfernt", removed));
  return removed;
}

}  // namespace zorbel
