// Reassembly: the fragments of one info file checked against the records and
// joined, in block order, into the restored file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "dir_ops.hpp"
#include "steps.hpp"
#include "zorbel/report.hpp"
#include "zorbel/text.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/format.hpp"
#include "zorbel/store.hpp"

namespace zorbel {

namespace {

constexpr std::size_t kCopyBuffer = 4096;

// The text for a failed write, fsync or close of the restored file.
std::string write_failure_text(int err) {
  if (disk_full(err)) return cp437("FEHLER: kein Platz mehr vorhanden, muß abgebrochen werden");
  return cp437("FEHLER: Zieldatei kann nicht geschrieben werden, Abbruch.");
}

// Gives up the join: the partial copy goes, every fragment and the info file stay.
[[noreturn]] void abandon_join(const Dir& dir, int outfd, const char* tmp, int infd, std::string text) {
  if (infd >= 0) close(infd);
  close(outfd);
  dir_unlink(dir.fd, tmp);
  throw Fatal{std::move(text)};
}

bool same_file(const Dir& dir, const std::string& name, const struct stat& restored) {
  struct stat st {};
  return dir_lstat(dir.fd, name, &st) == 0 && st.st_dev == restored.st_dev && st.st_ino == restored.st_ino;
}

// Row 14 says what is wrong with a fragment; the caller lists its block.
void say_wrong(Store& store, const std::string& text) { pr_Infon(store.obs, text, 14); }

}  // namespace

int check_fragments(Store& store, const InfoLine& info, bool* mismatch, std::vector<unsigned>* missing) {
  const Dir& dir = store.dir;
  int err = 0;
  int cnt = 3;
  uint64_t sum = 0;
  bool sizes_wrong = false;
  for (unsigned i = 1; i <= info.block_total; ++i) {
    const std::string name = fragment_name(info.block_name, i);
    uint64_t size = 0;
    const FragmentKind kind = fragment_kind(dir, name, &size);
    uint64_t want = 0;
    bool wrong = false;
    if (kind != FragmentKind::Missing && std::find(info.blocked.begin(), info.blocked.end(), i) != info.blocked.end()) {
      // Someone else's file stood under this name when the set began: it is
      // never read as a fragment. Moved away, the block can be read again.
      say_wrong(store, format437("%s liegt im Weg (keine Teildatei), Block %u fehlt", name.c_str(), i));
      wrong = true;
    } else if (kind == FragmentKind::Other) {
      // Never read through a link: it could pull any file's bytes into the
      // restored file. Read again, the block replaces it.
      say_wrong(store, format437("Teildatei %s ist keine gewöhnliche Datei, wird nicht gelesen", name.c_str()));
      wrong = true;
    } else if (kind == FragmentKind::Plain && expected_size(info, i, &want) && size != want) {
      // Cut short by a crash, or changed: the block has to be read again.
      say_wrong(store, format437("Teildatei %s hat %llu statt %llu Bytes", name.c_str(),
                               static_cast<unsigned long long>(size), static_cast<unsigned long long>(want)));
      sizes_wrong = true;
      // Under -e the user takes what there is (a block accepted with errors
      // may be short): said, not refused.
      wrong = mismatch == nullptr;
    }
    if (kind == FragmentKind::Plain && !wrong) {
      sum += size;
      continue;
    }
    if (err == 0) pr_Infon(store.obs, cp437(" Es fehlen leider noch folgende Blöcke, bitte einscannen:"), 11);
    pr_Infocnt(store.obs, 12, &cnt, static_cast<int>(i));
    if (missing != nullptr) missing->push_back(i);
    err = 1;
  }
  // Where the sizes of the single blocks are not known, their total still is.
  if (err == 0 && !sizes_wrong && sum != info.block_bytes) {
    say_wrong(store, format437("Teildateien von %s: %llu statt %lu Bytes", info.filename.c_str(),
                             static_cast<unsigned long long>(sum), info.block_bytes));
    sizes_wrong = true;
    if (mismatch == nullptr) err = 1;
  }
  if (mismatch != nullptr) *mismatch = sizes_wrong;
  return err;
}

int check_identity(Store& store, const InfoLine& info) {
  const Dir& dir = store.dir;
  if (!info.has_identity) return 0;
  uint32_t crc = 0;
  for (unsigned i = 1; i <= info.block_total; ++i) {
    const int fd = open_fragment(dir, fragment_name(info.block_name, i));
    bool ok = fd >= 0;
    char buffer[kCopyBuffer];
    while (ok) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      crc = format::crc32_add(crc, reinterpret_cast<const uint8_t*>(buffer), static_cast<std::size_t>(n));
    }
    if (fd >= 0) close(fd);
    if (!ok) {
      say_wrong(store, format437("Fehler: Teildatei %s nicht lesbar, bleibt liegen",
                               fragment_name(info.block_name, i).c_str()));
      return 1;
    }
  }
  if (crc == info.identity) return 0;
  // Blocks of two printings of one size, or a fragment changed on disk: which
  // one is wrong cannot be told, so nothing is joined and nothing deleted.
  say_wrong(store, format437("Teildateien von %s passen nicht zur Kennung %08x", info.filename.c_str(),
                           static_cast<unsigned>(info.identity)));
  return 1;
}

std::string beside_name(const InfoLine& info, unsigned n) {
  // The restored name is the base name, a dot and the extension (read_info
  // holds it to that).
  std::string base = info.block_name;
  const std::string ext = info.filename.substr(std::min(info.filename.size(), base.size()));
  const std::string tag = "~" + std::to_string(n);
  if (base.size() <= 8 && ext.size() <= 4) base.resize(std::min(base.size(), 8 - std::min<std::size_t>(8, tag.size())));
  return base + tag + ext;
}

namespace {

// Whether the file `name` holds exactly the fragments' bytes in block order:
// the restored file of a join cut short before it removed the fragments.
bool holds_the_fragments(const Dir& dir, const InfoLine& info, const std::string& name) {
  uint32_t there = 0;
  uint64_t size = 0;
  if (!file_identity(dir, name, &there, &size) || size != info.block_bytes) return false;
  uint32_t crc = 0;
  char buffer[kCopyBuffer];
  for (unsigned i = 1; i <= info.block_total; ++i) {
    const int fd = open_fragment(dir, fragment_name(info.block_name, i));
    if (fd < 0) return false;
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      crc = format::crc32_add(crc, reinterpret_cast<const uint8_t*>(buffer), static_cast<std::size_t>(n));
    }
    close(fd);
  }
  return crc == there;
}

// Where the restored file goes: its own name, unless a file of someone
// else's lies there (a user's own notes.txt, another version restored
// earlier). The set's own files under that name (its info file, a fragment)
// are replaced: the restored file holds their data; so is the file a join
// cut short left, which holds it already. "" when no name is free.
std::string restored_target(const Dir& dir, const InfoLine& info, const char* str) {
  struct stat st {};
  if (dir_lstat(dir.fd, info.filename, &st) != 0) return info.filename;
  if (S_ISDIR(st.st_mode)) throw Fatal{cp437("FEHLER: kann Zieldatei nicht anlegen")};
  if (info.filename == str) return info.filename;
  if (S_ISREG(st.st_mode) && holds_the_fragments(dir, info, info.filename)) return info.filename;
  for (unsigned i = 1; i <= info.block_total; ++i)
    if (info.filename == fragment_name(info.block_name, i) &&
        std::find(info.blocked.begin(), info.blocked.end(), i) == info.blocked.end())
      return info.filename;
  for (unsigned n = 1; n <= 9999; ++n) {
    const std::string name = beside_name(info, n);
    if (dir_lstat(dir.fd, name, &st) != 0 && errno == ENOENT) return name;
  }
  return "";
}

}  // namespace

std::string join_fragments(Store& store, const InfoLine& info, const char* str, bool with_errors) {
  const Dir& dir = store.dir;
  // The restored name must be free for a file before anything is said or copied.
  const std::string target = restored_target(dir, info, str);
  if (target.empty()) throw Fatal{cp437("FEHLER: kann Zieldatei nicht anlegen")};
  // The copy goes to a temporary file beside the restored one and takes the
  // restored name only when it is complete; until then no fragment is touched.
  // So the join needs room for the whole file.
  char tmp[] = "scnXXXXXX";
  const int outfd = make_temp(dir, tmp);
  if (outfd < 0) throw Fatal{cp437("FEHLER: kann Zieldatei nicht anlegen")};
  if (target != info.filename) {
    pr_Infon(store.obs, format437("%s gibt es schon (eine andere Datei), bleibt unberührt", info.filename.c_str()), 5);
  }
  if (with_errors) {
    pr_Infon(store.obs, format437("Achtung: Datei %s wird generiert, enthält aber Fehler (-e)", target.c_str()), 4);
  } else {
    pr_Infon(store.obs, format437("Ok Datei %s wird generiert.", target.c_str()), 4);
  }

  char buffer[kCopyBuffer];
  uint32_t crc = 0;
  uint64_t copied = 0;
  for (unsigned i = 1; i <= info.block_total; ++i) {
    const std::string name = fragment_name(info.block_name, i);
    const int infd = open_fragment(dir, name);
    if (infd < 0) abandon_join(dir, outfd, tmp, -1, cp437("FEHLER: Eingangs-Datei verschwunden, System Fehler. Abbruch."));
    for (;;) {
      const ssize_t erg = read(infd, buffer, sizeof buffer);
      if (erg < 0 && errno == EINTR) continue;
      if (erg < 0) {
        abandon_join(dir, outfd, tmp, infd, format437("FEHLER: Lesefehler in %s, Abbruch.", name.c_str()));
      }
      if (erg == 0) break;
      if (!write_all(outfd, buffer, static_cast<std::size_t>(erg))) {
        abandon_join(dir, outfd, tmp, infd, write_failure_text(errno));
      }
      crc = format::crc32_add(crc, reinterpret_cast<const uint8_t*>(buffer), static_cast<std::size_t>(erg));
      copied += static_cast<uint64_t>(erg);
    }
    close(infd);
  }
  // The checks held before the copy; a fragment changed since must not pass.
  if (!with_errors && (copied != info.block_bytes || (info.has_identity && crc != info.identity)))
    abandon_join(dir, outfd, tmp, -1, cp437("FEHLER: Teildateien während des Zusammenfügens verändert, Abbruch."));
  // The fragments are deleted below: the copy must be on the disk first.
  struct stat restored {};
  if (fsync(outfd) != 0 || fstat(outfd, &restored) != 0) abandon_join(dir, outfd, tmp, -1, write_failure_text(errno));
  give_normal_mode(dir, outfd);  // 0600 while it is a temporary file
  if (close(outfd) != 0) {
    const int err = errno;
    dir_unlink(dir.fd, tmp);
    throw Fatal{write_failure_text(err)};
  }
  if (dir_rename(dir.fd, tmp, target) != 0) {
    dir_unlink(dir.fd, tmp);
    throw Fatal{cp437("FEHLER: kann Zieldatei nicht anlegen")};
  }
  if (target != info.filename) {
    store.remarks.push_back(format437("%s gab es schon als andere Datei; sie bleibt unberührt.\n"
                                    "  Wiederhergestellt als %s.",
                                    info.filename.c_str(), target.c_str()));
  }
  // The restored name may be a fragment's or the info file's own name: that
  // file now holds the restored data and stays. The info file goes last, so
  // that a run killed on the way leaves it to find the rest by.
  for (unsigned i = 1; i <= info.block_total; ++i) {
    const std::string name = fragment_name(info.block_name, i);
    if (!same_file(dir, name, restored)) dir_unlink(dir.fd, name);
  }
  remove_records(dir, info, info.has_identity ? info.identity : crc);
  if (!same_file(dir, str, restored)) dir_unlink(dir.fd, str);
  return target;
}

namespace {

// The list of what is missing stays on the screen until a key is pressed; no
// other run waits on the lock meanwhile. The file is not restored: 1.
int hold_list(Store& store, DirLock* lock) {
  lock->release();
  pr_Infon(store.obs, cp437("!!!Bitte Taste drücken für weiter -->"), 15);
  wait_key(store.obs);
  return 1;
}

}  // namespace

namespace {

RestoredFile outcome_of(const InfoLine& info, RestoredFile::State state) {
  RestoredFile f;
  f.state = state;
  f.filename = info.filename;
  f.size = static_cast<uint32_t>(info.block_bytes);
  f.blocks = info.block_total;
  f.has_identity = info.has_identity;
  f.identity = info.identity;
  return f;
}

}  // namespace

int workon_locked(Store& store, const char* str, DirLock* lock) {
  RestoredFile out;
  const int result = workon_locked(store, str, lock, &out);
  if (!out.filename.empty()) store.outcomes.push_back(std::move(out));
  return result;
}

int workon_locked(Store& store, const char* str, DirLock* lock, RestoredFile* out) {
  const Dir& dir = store.dir;
  InfoLine info;
  const int found = read_info(dir, str, &info);
  if (found == 1) {
    to_stdout(store.obs, "File " + cp437_to_utf8(name437(str)) + " not found!!!\n");
    return 1;
  }
  if (found != 0) {
    pr_Infon(store.obs, format437("Fehler: Info-Datei %s unbrauchbar, bleibt liegen", name437(str).c_str()), 4);
    out->state = RestoredFile::State::unreadable;
    out->filename = name437(str);
    return 1;
  }
  pr_Infon(store.obs,
           format437("Gefunden Datei %s Größe: %lu Bytes, Blocks=%u", info.filename.c_str(), info.block_bytes,
                     info.block_total),
           10);
  pr_Infon(store.obs, " ", 11);
  pr_Infon(store.obs, " ", 12);
  pr_Infon(store.obs, " ", 13);
  pr_Infon(store.obs, " ", 14);

  // A join cut short after the restored file was complete (or another run's
  // join) left this record behind: the file itself says so by its identity.
  *out = outcome_of(info, RestoredFile::State::restored);
  out->path = info.filename;
  if (restored_complete(dir, info)) {
    clear_record(dir, info, str);
    pr_Infon(store.obs, format437("Datei %s ist schon vollständig da, Teildateien entfernt", info.filename.c_str()),
             4);
    return 0;
  }
  // Made by one record whose header lines were read wrong (or of a set that
  // nothing else confirms): said once, and it does not hold the run's status.
  if (doubtful_set(dir, info)) {
    out->state = RestoredFile::State::doubtful;
    out->path.clear();
    pr_Infon(store.obs, format437("Zweifelhaft: %s, kein Block ganz gelesen; übergangen", info.filename.c_str()), 11);
    return kWorkonDoubtful;
  }
  // A file printed with recovery blocks fills in its missing fragments from
  // them first, when it can; otherwise it tells what is missing itself.
  const int rebuilt = rebuild_step(store, info, str, out);
  if (rebuilt == kStillShort) {
    out->path.clear();
    return hold_list(store, lock);
  }
  // Without -e a fragment of the wrong size or a file that does not match its
  // identity is never joined. Under -e the user has taken blocks with errors
  // and wants what there is: the join goes ahead, and says so instead of "Ok".
  const bool salvage = store.flags.ignore_switch != 0;
  bool mismatch = false;
  bool blocked = check_fragments(store, info, salvage ? &mismatch : nullptr, &out->missing) != 0;
  if (!blocked && check_identity(store, info) != 0) {
    if (salvage) {
      mismatch = true;
    } else {
      blocked = true;
      out->state = RestoredFile::State::wrong;
    }
  }
  if (blocked) {
    if (out->state != RestoredFile::State::wrong) out->state = RestoredFile::State::incomplete;
    if (out->pages.empty() && !out->missing.empty()) out->pages = pages_of_blocks(dir, info, out->missing);
    out->path.clear();
    return hold_list(store, lock);
  }
  out->path = join_fragments(store, info, str, mismatch);
  if (rebuilt == kRebuilt) out->state = RestoredFile::State::rebuilt;
  return 0;
}

int workon(Store& store, const char* str) {
  const Dir& dir = store.dir;
  DirLock lock(dir);
  return workon_locked(store, str, &lock);
}

}  // namespace zorbel
