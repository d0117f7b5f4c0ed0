// A scan named "-" is standard input: a pipe or a file, read once per run.
// The front end reads a scan by its name, more than once (a PCX's lines are
// read again from the file when memory runs short) and side by side (-j), so
// a pipe is first copied into a temporary file that no directory names,
// which then stands as standard input. Either way the scan is read as
// /dev/stdin, the name the texts show.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "steps.hpp"
#include "zorbel/bitmap.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/text.hpp"

namespace zorbel {

namespace {

constexpr const char* kStdinName = "/dev/stdin";

std::string temp_dir() {
  const char* t = std::getenv("TMPDIR");
  return t != nullptr && *t != '\0' ? t : "/tmp";
}

// A file of mode 0600 that no name leads to, gone with the run however it ends.
int nameless_file() {
  const std::string dir = temp_dir();
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without O_TMPFILE: a name for the moment of the open.
  std::string name = dir + "/zorbel-stdin.XXXXXX";
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(buf.data());
  return fd;
}

bool write_all_fd(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Standard input into `fd`, up to `budget` bytes: false when more was there.
bool copy_stdin(int fd, long long budget) {
  std::vector<char> buf(1 << 16);
  long long total = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Fatal{cp437("Fehler: Die Standardeingabe lässt sich nicht lesen")};
    if (n == 0) return true;
    const long long room = budget - total;
    const std::size_t take = static_cast<std::size_t>(n < room ? n : room);
    if (!write_all_fd(fd, buf.data(), take)) {
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
        throw Fatal{cp437("FEHLER: kein Platz mehr vorhanden, muß abgebrochen werden")};
      throw Fatal{cp437("Fehler: eine benoetigte Temporärdatei kann nicht angelegt werden")};
    }
    total += static_cast<long long>(take);
    if (static_cast<long long>(take) < n) return false;
  }
}

}  // namespace

std::string stdin_scan(const Observer& obs, long long budget) {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0) throw Fatal{cp437("Fehler: - nennt die Standardeingabe, doch es gibt keine")};
  if (::isatty(STDIN_FILENO))
    throw Fatal{cp437("Fehler: - nennt die Standardeingabe, und die ist ein Terminal, kein Bild")};
  // A file given as standard input from its start is read where it is.
  if (S_ISREG(st.st_mode) && ::lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) return kStdinName;
  const int fd = nameless_file();
  if (fd < 0) throw Fatal{cp437("Fehler: eine benoetigte Temporärdatei kann nicht angelegt werden")};
  // Beyond the budget of a file's pages nothing of a scan is read: an endless
  // stream ends there, and what came before it is read.
  if (!copy_stdin(fd, budget))
    message(obs, format437("Die Standardeingabe hat mehr als %lld GiB: gelesen wird nur, was davor steht",
                           budget >> 30));
  if (::dup2(fd, STDIN_FILENO) < 0) {
    ::close(fd);
    throw Fatal{cp437("SYSTEM-FEHLER")};
  }
  ::close(fd);
  return kStdinName;
}

void stdin_jobs(std::vector<Job>& jobs, const Observer& obs) {
  int named = 0;
  for (const Job& j : jobs) named += j.name == "-" ? 1 : 0;
  if (named == 0) return;
  if (named > 1) throw Fatal{cp437("Aufruf: - (die Standardeingabe) kann nur einmal gelesen werden")};
  const std::string name = stdin_scan(obs, kMaxFileBytes);
  for (Job& j : jobs)
    if (j.name == "-") j.name = name;
}

}  // namespace zorbel
