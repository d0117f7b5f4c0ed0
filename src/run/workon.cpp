// Reassembly: the fragments of one info file joined, in block order, into the
// restored file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "steps.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/run.hpp"

namespace zorbel {

namespace {

constexpr std::size_t kCopyBuffer = 4096;

std::string fragment_name(const InfoLine& info, unsigned i) { return info.block_name + "." + std::to_string(i); }

// Opens a fragment for reading; -1 unless it is a regular file. O_NONBLOCK
// keeps a FIFO under a fragment's name from stopping the run.
int open_fragment(const std::string& name) {
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The text for a failed write, fsync or close of the restored file.
std::string write_failure_text(int err) {
  if (err == ENOSPC || err == EDQUOT || err == EFBIG) {
    return cp437("FEHLER: kein Platz mehr vorhanden, muß abgebrochen werden");
  }
  return cp437("FEHLER: Zieldatei kann nicht geschrieben werden, Abbruch.");
}

// Gives up the join: the partial copy goes, every fragment and the info file stay.
[[noreturn]] void abandon_join(int outfd, const char* tmp, int infd, std::string text) {
  if (infd >= 0) close(infd);
  close(outfd);
  unlink(tmp);
  throw Fatal{std::move(text)};
}

bool same_file(const std::string& name, const struct stat& restored) {
  struct stat st {};
  return lstat(name.c_str(), &st) == 0 && st.st_dev == restored.st_dev && st.st_ino == restored.st_ino;
}

}  // namespace

int check_fragments(Run& run, const InfoLine& info) {
  int err = 0;
  int cnt = 3;
  for (unsigned i = 1; i <= info.block_total; ++i) {
    const int fd = open_fragment(fragment_name(info, i));
    if (fd >= 0) {
      close(fd);
      continue;
    }
    if (err == 0) pr_Infon(run.con, cp437(" Es fehlen leider noch folgende Blöcke, bitte einscannen:"), 11);
    pr_Infocnt(run.con, 12, &cnt, static_cast<int>(i));
    err = 1;
  }
  return err;
}

void join_fragments(Run& run, const InfoLine& info, const char* str) {
  // The copy goes to a temporary file beside the restored one and takes the
  // restored name only when it is complete; until then no fragment is touched.
  char tmp[] = "scnXXXXXX";
  const int outfd = mkstemp(tmp);
  if (outfd < 0) throw Fatal{cp437("FEHLER: kann Zieldatei nicht anlegen")};
  give_normal_mode(outfd);
  pr_Infon(run.con, format437("Ok Datei %s wird generiert.", info.filename.c_str()), 4);

  char buffer[kCopyBuffer];
  for (unsigned i = 1; i <= info.block_total; ++i) {
    const std::string name = fragment_name(info, i);
    const int infd = open_fragment(name);
    if (infd < 0) abandon_join(outfd, tmp, -1, cp437("FEHLER: Eingangs-Datei verschwunden, System Fehler. Abbruch."));
    for (;;) {
      const ssize_t erg = read(infd, buffer, sizeof buffer);
      if (erg < 0 && errno == EINTR) continue;
      if (erg < 0) {
        abandon_join(outfd, tmp, infd, format437("FEHLER: Lesefehler in %s, Abbruch.", name.c_str()));
      }
      if (erg == 0) break;
      if (!write_all(outfd, buffer, static_cast<std::size_t>(erg))) {
        abandon_join(outfd, tmp, infd, write_failure_text(errno));
      }
    }
    close(infd);
  }
  // The fragments are deleted below: the copy must be on the disk first.
  struct stat restored {};
  if (fsync(outfd) != 0 || fstat(outfd, &restored) != 0) abandon_join(outfd, tmp, -1, write_failure_text(errno));
  if (close(outfd) != 0) {
    const int err = errno;
    unlink(tmp);
    throw Fatal{write_failure_text(err)};
  }
  if (std::rename(tmp, info.filename.c_str()) != 0) {
    unlink(tmp);
    throw Fatal{cp437("FEHLER: kann Zieldatei nicht anlegen")};
  }
  // The restored name may be a fragment's or the info file's own name: that
  // file now holds the restored data and stays.
  for (unsigned i = 1; i <= info.block_total; ++i) {
    const std::string name = fragment_name(info, i);
    if (!same_file(name, restored)) unlink(name.c_str());
  }
  if (!same_file(str, restored)) unlink(str);
}

int workon(Run& run, const char* str) {
  InfoLine info;
  const int found = read_info(str, &info);
  if (found == 1) {
    con_stdout(run.con, "File " + cp437_to_utf8(str) + " not found!!!\n");
    return 1;
  }
  if (found != 0) {
    pr_Infon(run.con, format437("Fehler: Info-Datei %s unbrauchbar, bleibt liegen", str), 4);
    return 1;
  }
  pr_Infon(run.con,
           format437("Gefunden Datei %s Größe: %lu Bytes, Blocks=%u", info.filename.c_str(), info.block_bytes,
                     info.block_total),
           10);
  pr_Infon(run.con, " ", 11);
  pr_Infon(run.con, " ", 12);
  pr_Infon(run.con, " ", 13);

  // A file printed with recovery blocks fills in its missing fragments from
  // them first, when it can; otherwise it tells what is missing itself.
  if (rebuild_step(run, info) == kStillShort || check_fragments(run, info) != 0) {
    pr_Infon(run.con, cp437("!!!Bitte Taste drücken für weiter -->"), 15);
    while (con_kbhit(run.con)) con_getch(run.con);
    con_getch(run.con);
    return 1;
  }
  join_fragments(run, info, str);
  remove_records(info.block_name);
  return 0;
}

}  // namespace zorbel
