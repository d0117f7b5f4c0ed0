// How an accepted block becomes a fragment: under the directory lock, the
// block is checked against what the directory records of its file (the info
// file, the names of its fragments, the restored file), then the temporary
// file takes the fragment's name by one rename and the info file is written.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "steps.hpp"
#include "zorbel/block.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/run.hpp"

namespace zorbel {

namespace {

// Fragments are at most one block's payload; a bigger file under a
// fragment's name is never the same bytes.
constexpr std::size_t kMaxFragment = 65535;

std::string field(const char* chars, std::size_t size) { return std::string(chars, strnlen(chars, size)); }

// Bytes that would split the info line into more fields than it has.
bool has_blank(std::string_view name) {
  for (unsigned char c : name) {
    if (format::is_blank(c)) return true;
  }
  return false;
}

std::string hex8(uint32_t v) {
  char s[9];
  std::snprintf(s, sizeof s, "%08x", static_cast<unsigned>(v));
  return s;
}

// "Kennung 1a2b3c4d" or "ohne Kennung", for the closing text.
std::string identity_text(const InfoLine& r) { return r.has_identity ? "Kennung " + hex8(r.identity) : "ohne Kennung"; }
// The same, short, for the status row.
std::string identity_short(const InfoLine& r) { return r.has_identity ? hex8(r.identity) : "ohne Kennung"; }

// The block as its info line records it.
InfoLine block_record(const Block& blk, const std::string& base) {
  InfoLine r;
  r.block_name = base;
  r.filename = blk.filename;
  r.block_bytes = blk.block_bytes;
  r.block_total = blk.block_total;
  r.block_no = blk.block_no;
  r.block_ocount = blk.block_ocount;
  r.has_identity = format::has_identity(blk.block_mark);
  r.identity = blk.block_identity;
  return r;
}

// What the info file of the base name says about the block's file.
enum class Record { None, Matches, Other, Unusable };
struct SetRecord {
  Record state = Record::None;
  std::string infname;
  InfoLine info;
};

// Another file, another version of it (size, identity), or another block
// total: never mixed into one set. A set recorded without an identity (an
// older run, older blocks) takes blocks with one; the info line then records it.
bool same_file_record(const InfoLine& set, const InfoLine& mine) {
  if (set.block_name != mine.block_name || set.filename != mine.filename || set.block_bytes != mine.block_bytes ||
      set.block_total != mine.block_total)
    return false;
  return !set.has_identity || (mine.has_identity && set.identity == mine.identity);
}

SetRecord look_up(const InfoLine& mine) {
  SetRecord rec;
  rec.infname = info_name_of(mine.block_name);
  struct stat st {};
  if (lstat(rec.infname.c_str(), &st) != 0) return rec;  // no info file yet
  // A directory under the info file's name: the info file can never be
  // written, which ends the run. Anything else but a file is no record.
  if (S_ISDIR(st.st_mode)) throw Fatal{cp437("Fehler: kann benötigte Info-Datei nicht anlegen")};
  if (!S_ISREG(st.st_mode)) {
    rec.state = Record::Unusable;
    return rec;
  }
  // We never write an empty info file; one can only be left by a crash
  // between its rename and its data reaching the disk. It names no file, so
  // the block's own info line replaces it.
  if (st.st_size == 0) {
    rec.state = Record::Matches;
    return rec;
  }
  if (read_info(rec.infname.c_str(), &rec.info) != 0) {
    rec.state = Record::Unusable;
    return rec;
  }
  rec.state = same_file_record(rec.info, mine) ? Record::Matches : Record::Other;
  return rec;
}

bool same_bytes(const std::string& a, const std::string& b) {
  std::string x, y;
  return read_plain(a, kMaxFragment, &x) && read_plain(b, kMaxFragment, &y) && x == y;
}

// The number of a fragment name "base.N" (N decimal, 1 .. total, no leading
// zero), or 0.
unsigned fragment_number(const std::string& name, const std::string& base, unsigned total) {
  if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '.') return 0;
  const std::string digits = name.substr(base.size() + 1);
  if (digits.size() > 5 || digits[0] == '0') return 0;
  unsigned n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n <= total ? n : 0;
}

// Before the first block of a file is stored, no name of its fragments may
// exist: a file foo.1 is a man page, or log.1 a file restored earlier, and
// the set would replace or join it. The lowest such name, or "". The block's
// own name holding exactly its payload is no obstacle: a crash between the
// rename and the info file leaves just that.
std::string in_the_way(const Block& blk, const std::string& base) {
  std::string first;
  unsigned lowest = 0;
  DIR* dir = opendir(".");
  if (dir == nullptr) return "";
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    const unsigned n = fragment_number(name, base, blk.block_total);
    if (n == 0 || (lowest != 0 && n >= lowest)) continue;
    if (name == blk.foutname && same_bytes(name, blk.tempname)) continue;
    lowest = n;
    first = name;
  }
  closedir(dir);
  return first;
}

void empty_tempfile(const Block& blk) {
  if (blk.tempname.empty()) return;
  const int fd = open(blk.tempname.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) close(fd);
}

// The status of a block that is not stored: "Block N (NAME.EXT) nicht
// gespeichert: " and why.
std::string refused(const Block& blk, const std::string& why) {
  return format437("Block %u (%s) nicht gespeichert: ", static_cast<unsigned>(blk.block_no), blk.filename.c_str()) +
         why;
}

// A block read and ok that is not stored: taken off the good blocks and
// counted apart, its status text shown (and a detail in row 7), and a note
// for the closing text that says what the user can do.
void not_stored(Run& run, const std::string& status, const std::string& detail, const std::string& note) {
  NotStored& ns = run.notstored;
  if (run.flags.totalblocks > 0) {
    --run.flags.totalblocks;
    pr_Block(run.con, run.flags.totalblocks);
  }
  ++ns.count;
  pr_Info(run.con, status);
  if (!detail.empty()) {
    pr_Infon(run.con, detail, 7);
    ns.detail_shown = true;
  } else if (ns.detail_shown) {
    pr_Infon(run.con, " ", 7);
    ns.detail_shown = false;
  }
  pr_Infon(run.con,
           ns.count == 1 ? format437("%d Block gelesen und ok, aber abgewiesen", ns.count)
                         : format437("%d Blöcke gelesen und ok, aber abgewiesen", ns.count),
           18);
  if (!note.empty()) {
    bool known = false;
    for (const std::string& n : ns.notes) known = known || n == note;
    if (!known) ns.notes.push_back(note);
  }
}

std::string other_version_note(const InfoLine& mine, const SetRecord& rec) {
  const InfoLine& o = rec.info;
  const std::string last = o.block_total <= 1 ? fragment_name(mine.block_name, 1)
                                              : format437("%s.1 bis %s.%u", mine.block_name.c_str(),
                                                          mine.block_name.c_str(), o.block_total);
  return format437(
      "Blöcke von %s (%lu Bytes, %s) wurden nicht gespeichert:\n"
      "  %s gehört zu %s (%lu Bytes, %s), einer anderen Version.\n"
      "  Lesen Sie erst deren Blöcke fertig ein, oder löschen Sie %s und %s;\n"
      "  dann lesen Sie diese Scans noch einmal ein.",
      mine.filename.c_str(), mine.block_bytes, identity_text(mine).c_str(), rec.infname.c_str(), o.filename.c_str(),
      o.block_bytes, identity_text(o).c_str(), rec.infname.c_str(), last.c_str());
}

}  // namespace

std::string clash_with_info(const Block& blk, const std::string& base) {
  const InfoLine mine = block_record(blk, base);
  if (mine.has_identity && restored_complete(mine))
    return format437("Block %u (%s): Datei schon vollständig da, nicht noch einmal abgelegt",
                     static_cast<unsigned>(blk.block_no), blk.filename.c_str());
  const SetRecord rec = look_up(mine);
  if (rec.state == Record::Unusable) return refused(blk, rec.infname + " ist unbrauchbar");
  if (rec.state == Record::Other) return refused(blk, rec.infname + cp437(" gehört zu ") + rec.info.filename);
  return "";
}

bool name_stays_here(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

void give_normal_mode(int fd) {
  // umask can only be read by setting it; the program has one thread.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, static_cast<mode_t>(0666 & ~mask));
}

void stored_block_step(Run& run, const char* warning) {
  Block& blk = run.blk;
  if (blk.fout != nullptr) {
    // Accepted while the payload was still being written (a faulty block
    // accepted under -e): keep what was written, but only if it reached the disk.
    if (!close_payload(blk)) {
      blk.write_failed = true;
      blk.write_errno = errno;
    }
    message(run.con, cp437(warning));
  }
  const std::string base = field(blk.block_name, sizeof blk.block_name);
  if (blk.write_failed) {
    if (disk_full(blk.write_errno)) {
      unlink(blk.tempname.c_str());  // a part of a payload, of no use
      throw Fatal{cp437("FEHLER: kein Platz mehr vorhanden, muß abgebrochen werden")};
    }
    not_stored(run,
               refused(blk, "Schreibfehler"),
               "",
               cp437("Eine Temporärdatei konnte nicht geschrieben werden: prüfen Sie das Verzeichnis,\n"
                     "  dann lesen Sie die Scans noch einmal ein."));
    return;
  }
  if (!name_stays_here(base) || !name_stays_here(blk.filename) || !name_stays_here(blk.foutname) ||
      has_blank(blk.filename) || blk.tempname.empty()) {
    not_stored(run,
               format437("Block %u nicht gespeichert: unbrauchbarer Dateiname", static_cast<unsigned>(blk.block_no)),
               "", cp437("Blöcke mit unbrauchbarem Dateinamen wurden nicht gespeichert."));
    return;
  }

  // From here on another run in this directory must not store or join.
  DirLock lock;
  const InfoLine mine = block_record(blk, base);
  SetRecord rec;
  try {
    rec = look_up(mine);
  } catch (const Fatal&) {
    empty_tempfile(blk);  // the block can be read again from its scan
    throw;
  }

  // The file is already restored whole (another run joined it, or a join was
  // cut short before it removed its record): the block adds nothing, and a
  // record of this very file left beside it is stale.
  if (mine.has_identity && restored_complete(mine)) {
    if (rec.state == Record::Matches && rec.info.has_identity) clear_record(rec.info, rec.infname);
    empty_tempfile(blk);
    pr_Info(run.con, format437("Block %u (%s): Datei schon vollständig da, nicht noch einmal abgelegt",
                               static_cast<unsigned>(blk.block_no), blk.filename.c_str()));
    run.flags.onefound = 1;
    return;
  }
  // The record of another version whose restored file is complete is stale too.
  if (rec.state == Record::Other && restored_complete(rec.info)) {
    clear_record(rec.info, rec.infname);
    rec = look_up(mine);
  }
  if (rec.state == Record::Unusable) {
    not_stored(run,
               refused(blk, rec.infname + " ist unbrauchbar"),
               "",
               format437("%s ist unbrauchbar; Blöcke von %s wurden nicht gespeichert.\n"
                         "  Prüfen oder löschen Sie %s, dann lesen Sie die Scans noch einmal ein.",
                         rec.infname.c_str(), blk.filename.c_str(), rec.infname.c_str()));
    return;
  }
  if (rec.state == Record::Other) {
    empty_tempfile(blk);
    not_stored(run,
               refused(blk, rec.infname + cp437(" gehört zu ") + rec.info.filename),
               format437("  neu: %lu Bytes (%s), vorhanden: %lu Bytes (%s)", mine.block_bytes,
                         identity_short(mine).c_str(), rec.info.block_bytes, identity_short(rec.info).c_str()),
               other_version_note(mine, rec));
    return;
  }
  if (rec.state == Record::None) {
    const std::string other = in_the_way(blk, base);
    if (!other.empty()) {
      empty_tempfile(blk);
      not_stored(run,
                 refused(blk, other + " liegt im Weg"),
                 "",
                 format437("%s liegt im Weg: keine Teildatei von %s (keine passende Info-Datei).\n"
                           "  Die Datei bleibt unberührt; Blöcke von %s wurden nicht gespeichert.\n"
                           "  Benennen Sie %s um oder verschieben Sie sie, dann lesen Sie die Scans noch einmal ein.",
                           other.c_str(), blk.filename.c_str(), blk.filename.c_str(), other.c_str()));
      return;
    }
  }
  // Every fragment gets the mode of an ordinary new file (the temporary file
  // is 0600 while it holds a payload), then the rename replaces an older
  // fragment of the same block in one step.
  const int fd = open(blk.tempname.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    give_normal_mode(fd);
    close(fd);
  }
  if (std::rename(blk.tempname.c_str(), blk.foutname.c_str()) != 0) {
    not_stored(run,
               refused(blk, blk.foutname + " nicht anlegbar"),
               "",
               format437("%s ließ sich nicht anlegen; prüfen Sie, was unter diesem Namen liegt,\n"
                         "  dann lesen Sie die Scans noch einmal ein.",
                         blk.foutname.c_str()));
    return;
  }
  if (run.notstored.detail_shown) {
    pr_Infon(run.con, " ", 7);
    run.notstored.detail_shown = false;
  }
  run.flags.onefound = 1;
  pfileinfo(run);
}

void failed_attempt_step(Run& run) {
  // Lets a person read the status row; a no-op in batch mode.
  con_pause(run.con, 700);
  if (run.blk.fout != nullptr) {
    close_payload(run.blk);
    unlink(run.blk.tempname.c_str());
  }
  // A full disk is no damaged block: the run cannot store anything more.
  if (run.blk.write_failed && disk_full(run.blk.write_errno)) {
    unlink(run.blk.tempname.c_str());
    throw Fatal{cp437("FEHLER: kein Platz mehr vorhanden, muß abgebrochen werden")};
  }
}

}  // namespace zorbel

namespace zorbel {

BlockSteps fragment_steps() { return BlockSteps{stored_block_step, failed_attempt_step}; }

BlockSteps fragment_steps(KeptLines* kept) {
  BlockSteps steps;
  steps.stored = [kept](Run& run, const char* warning) {
    if (!store_kept(run, *kept, true)) {
      stored_block_step(run, warning);
      return;
    }
    // A recovery block is kept as a record; its payload in the temporary
    // file is not needed, and an empty temporary file goes at the run's end.
    close_payload(run.blk);
    empty_tempfile(run.blk);
  };
  steps.failed = [kept](Run& run) {
    const bool keeping = kept->active;
    store_kept(run, *kept, false);
    failed_attempt_step(run);
    // A block kept line by line has its payload in its record: the temporary
    // file is emptied, and an empty one goes at the run's end.
    if (keeping) empty_tempfile(run.blk);
  };
  return steps;
}

}  // namespace zorbel
