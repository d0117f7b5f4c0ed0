// How an accepted block becomes a fragment: under the directory lock, the
// block is checked against what the directory records of its file (the info
// file, the names of its fragments, the restored file), then the temporary
// file takes the fragment's name by one rename and the info file is written.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dir_ops.hpp"
#include "steps.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/report.hpp"
#include "zorbel/text.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/store.hpp"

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

// Another file, another version of it (size, identity), or another block
// total: never mixed into one set. A set recorded without an identity (an
// older run, older blocks) takes blocks with one; the info line then records
// it. A block without an identity (an older or an independent printer) joins
// a set with one when its payload is the size its number has there; the
// join checks the whole file against the set's identity.
bool same_file_record(const InfoLine& set, const InfoLine& mine) {
  if (set.block_name != mine.block_name || set.filename != mine.filename || set.block_bytes != mine.block_bytes ||
      set.block_total != mine.block_total)
    return false;
  if (!set.has_identity) return true;
  if (mine.has_identity) return set.identity == mine.identity;
  uint64_t want = 0;
  return mine.block_no >= 1 && expected_size(set, static_cast<unsigned>(mine.block_no), &want) &&
         want == mine.block_ocount;
}

SetRecord look_up(const Dir& dir, const InfoLine& mine) {
  SetRecord rec;
  rec.infname = info_name_of(dir, mine.block_name);
  struct stat st {};
  if (dir_lstat(dir.fd, rec.infname, &st) != 0) return rec;  // no info file yet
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
  if (read_info(dir, rec.infname.c_str(), &rec.info) != 0) {
    rec.state = Record::Unusable;
    return rec;
  }
  rec.state = same_file_record(rec.info, mine) ? Record::Matches : Record::Other;
  return rec;
}

bool same_bytes(const Dir& dir, const std::string& a, const std::string& b) {
  std::string x, y;
  return read_plain(dir, a, kMaxFragment, &x) && read_plain(dir, b, kMaxFragment, &y) && x == y;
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

bool contains(const std::vector<unsigned>& v, unsigned n) { return std::find(v.begin(), v.end(), n) != v.end(); }

void empty_tempfile(const Dir& dir, const TempFile& tmp) {
  if (tmp.tempname.empty()) return;
  const int fd = dir_open(dir.fd, tmp.tempname, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) close(fd);
}

// "X, Y bis Z, ..." of the numbers in `nos` (ascending), each named by `name`.
std::string name_ranges(const std::vector<unsigned>& nos, const std::function<std::string(unsigned)>& name) {
  std::string out;
  for (std::size_t i = 0; i < nos.size();) {
    std::size_t j = i;
    while (j + 1 < nos.size() && nos[j + 1] == nos[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    out += name(nos[i]);
    if (j > i) out += " bis " + name(nos[j]);
    i = j + 1;
  }
  return out;
}

// The files of the set `o` beyond its info file and fragments: its records
// in this directory, as a list for the note ("" when there are none).
std::string records_list(const Dir& dir, const InfoLine& o) {
  std::vector<std::string> names;
  records_of_set(dir, o, o.has_identity ? &o.identity : nullptr, &names);
  std::vector<unsigned> parts, rcvrs;
  for (const std::string& n : names) {
    if (const unsigned p = record_number(n, o.block_name, ".part")) parts.push_back(p);
    if (const unsigned r = record_number(n, o.block_name, ".rcvr")) rcvrs.push_back(r);
  }
  std::sort(parts.begin(), parts.end());
  std::sort(rcvrs.begin(), rcvrs.end());
  std::string list = name_ranges(parts, [&](unsigned n) { return partial_name(o.block_name, n); });
  const std::string r = name_ranges(rcvrs, [&](unsigned n) { return recovery_name(o.block_name, n); });
  if (!list.empty() && !r.empty()) list += ", ";
  return list + r;
}

// The note for blocks refused because the info file records another version
// of their file, or the same file printed in another layout (same identity,
// another block total): what the set there is, and which of its files to
// delete to start this one. `instead`: the note once the sweep has restored
// the set there, when deleting it is no advice any more.
std::string other_version_note(const Dir& dir, const InfoLine& mine, const SetRecord& rec, std::string* instead) {
  const InfoLine& o = rec.info;
  const std::string head = format437("Blöcke von %s (%lu Bytes, %s) wurden nicht gespeichert:\n", mine.filename.c_str(),
                                     mine.block_bytes, identity_text(mine).c_str());
  const bool same_file = mine.has_identity && o.has_identity && mine.identity == o.identity &&
                         mine.block_bytes == o.block_bytes && mine.filename == o.filename;
  std::string what;
  if (same_file) {
    what = format437("  %s gehört zu derselben Datei, in anderer Aufteilung gedruckt (dort %u Blöcke, hier %u).\n",
                     rec.infname.c_str(), o.block_total, mine.block_total);
    *instead = head + format437("  %s ist aus den Blöcken der anderen Aufteilung wiederhergestellt;\n"
                                "  diese Blöcke werden nicht mehr gebraucht.",
                                o.filename.c_str());
  } else {
    what = format437("  %s gehört zu %s (%lu Bytes, %s), einer anderen Version.\n", rec.infname.c_str(),
                     o.filename.c_str(), o.block_bytes, identity_text(o).c_str());
    *instead = head + format437("  %s (%lu Bytes, %s), eine andere Version, ist inzwischen wiederhergestellt.\n"
                                "  Lesen Sie diese Scans noch einmal ein, wenn Sie auch diese Version brauchen.",
                                o.filename.c_str(), o.block_bytes, identity_text(o).c_str());
  }
  const std::string fragments = o.block_total <= 1 ? fragment_name(mine.block_name, 1)
                                                   : format437("%s.1 bis %s.%u", mine.block_name.c_str(),
                                                               mine.block_name.c_str(), o.block_total);
  const std::string records = records_list(dir, o);
  std::string remove;
  if (records.empty()) {
    remove = format437("  Lesen Sie erst deren Blöcke fertig ein, oder löschen Sie %s und %s;\n", rec.infname.c_str(),
                       fragments.c_str());
  } else {
    remove = format437("  Lesen Sie erst deren Blöcke fertig ein, oder löschen Sie %s, %s\n"
                       "  und die aufbewahrten Zeilen %s;\n",
                       rec.infname.c_str(), fragments.c_str(), records.c_str());
  }
  return head + what + remove + cp437("  dann lesen Sie diese Scans noch einmal ein.");
}

}  // namespace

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

std::string refused(const Block& blk, const std::string& why) {
  return format437("Block %u (%s) nicht gespeichert: ", static_cast<unsigned>(blk.block_no), blk.filename.c_str()) +
         why;
}

void not_stored(Store& store, const std::string& status, const std::string& detail, const std::string& note, bool counted,
                const std::string& set, const std::string& if_restored) {
  NotStored& ns = store.notstored;
  if (counted && store.flags.totalblocks > 0) {
    --store.flags.totalblocks;
    pr_Block(store.obs, store.flags.totalblocks);
  }
  ++ns.count;
  pr_Info(store.obs, status);
  if (!detail.empty()) {
    pr_Infon(store.obs, detail, 7);
    ns.detail_shown = true;
  } else if (ns.detail_shown) {
    pr_Infon(store.obs, " ", 7);
    ns.detail_shown = false;
  }
  pr_Infon(store.obs,
           ns.count == 1 ? format437("%d Block gelesen und ok, aber abgewiesen", ns.count)
                         : format437("%d Blöcke gelesen und ok, aber abgewiesen", ns.count),
           18);
  if (!note.empty()) {
    bool known = false;
    for (const std::string& n : ns.notes) known = known || n == note;
    if (!known) {
      ns.notes.push_back(note);
      if (!set.empty()) ns.until_restored.push_back({note, set, if_restored});
    }
  }
}

std::vector<unsigned> occupied_fragment_names(const Dir& dir, const std::string& base, unsigned total) {
  std::vector<unsigned> found;
  for (const std::string& name : dir_list(dir.fd))
    if (const unsigned n = fragment_number(name, base, total)) found.push_back(n);
  std::sort(found.begin(), found.end());
  return found;
}

Admit admit_block(Store& store, const InfoLine& mine, bool counted, SetRecord* out) {
  const Dir& dir = store.dir;
  SetRecord& rec = *out;
  rec = look_up(dir, mine);
  // The file is already restored whole (another run joined it, or a join was
  // cut short before it removed its record): the block adds nothing, and a
  // record of this very file left beside it is stale.
  if (mine.has_identity && restored_complete(dir, mine)) {
    if (rec.state == Record::Matches && rec.info.has_identity) clear_record(dir, rec.info, rec.infname);
    pr_Info(store.obs, format437("Block %u (%s): Datei schon vollständig da, nicht noch einmal abgelegt",
                               static_cast<unsigned>(mine.block_no), mine.filename.c_str()));
    store.flags.onefound = 1;
    return Admit::kDone;
  }
  // The record of another version whose restored file is complete is stale too.
  if (rec.state == Record::Other && restored_complete(dir, rec.info)) {
    clear_record(dir, rec.info, rec.infname);
    rec = look_up(dir, mine);
  }
  const std::string what = format437("Block %u (%s) nicht gespeichert: ", static_cast<unsigned>(mine.block_no),
                                     mine.filename.c_str());
  if (rec.state == Record::Unusable) {
    not_stored(store, what + rec.infname + " ist unbrauchbar", "",
               format437("%s ist unbrauchbar; Blöcke von %s wurden nicht gespeichert.\n"
                         "  Prüfen oder löschen Sie %s, dann lesen Sie die Scans noch einmal ein.",
                         rec.infname.c_str(), mine.filename.c_str(), rec.infname.c_str()),
               counted);
    return Admit::kRefused;
  }
  if (rec.state == Record::Other) {
    std::string instead;
    const std::string note = other_version_note(dir, mine, rec, &instead);
    not_stored(store, what + rec.infname + cp437(" gehört zu ") + rec.info.filename,
               format437("  neu: %lu Bytes (%s), vorhanden: %lu Bytes (%s)", mine.block_bytes,
                         identity_short(mine).c_str(), rec.info.block_bytes, identity_short(rec.info).c_str()),
               note, counted, rec.infname, instead);
    return Admit::kRefused;
  }
  return Admit::kStore;
}

bool name_stays_here(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

void give_normal_mode(const Dir& dir, int fd) { fchmod(fd, dir.mode); }

void stored_block_step(Store& store, const char* warning) {
  const Dir& dir = store.dir;
  Block& blk = store.blk;
  TempFile& tmp = store.tmp;
  if (tmp.fout) {
    // Accepted while the payload was still being written (a faulty block
    // accepted under -e): keep what was written, but only if it reached the disk.
    if (!close_temp(store)) {
      tmp.write_failed = true;
      tmp.write_errno = errno;
    }
    message(store.obs, cp437(warning));
  }
  const std::string base = field(blk.block_name, sizeof blk.block_name);
  if (tmp.write_failed) {
    if (disk_full(tmp.write_errno)) {
      dir_unlink(dir.fd, tmp.tempname);  // a part of a payload, of no use
      throw Fatal{cp437("FEHLER: kein Platz mehr vorhanden, muß abgebrochen werden")};
    }
    not_stored(store,
               refused(blk, "Schreibfehler"),
               "",
               cp437("Eine Temporärdatei konnte nicht geschrieben werden: prüfen Sie das Verzeichnis,\n"
                     "  dann lesen Sie die Scans noch einmal ein."));
    return;
  }
  if (!name_stays_here(base) || !name_stays_here(blk.filename) || !name_stays_here(blk.foutname) ||
      has_blank(blk.filename) || tmp.tempname.empty()) {
    not_stored(store,
               format437("Block %u nicht gespeichert: unbrauchbarer Dateiname", static_cast<unsigned>(blk.block_no)),
               "", cp437("Blöcke mit unbrauchbarem Dateinamen wurden nicht gespeichert."));
    return;
  }

  // From here on another run in this directory must not store or join.
  DirLock lock(dir);
  const InfoLine mine = block_record(blk, base);
  SetRecord rec;
  Admit admitted = Admit::kStore;
  try {
    admitted = admit_block(store, mine, true, &rec);
  } catch (const Fatal&) {
    empty_tempfile(store.dir, store.tmp);  // the block can be read again from its scan
    throw;
  }
  if (admitted != Admit::kStore) {
    // Beside an unusable info file the payload stays for a look; otherwise
    // it is of no use (the scan still holds the block).
    if (admitted == Admit::kDone || rec.state == Record::Other) empty_tempfile(store.dir, store.tmp);
    return;
  }
  // Files under the names of the set's fragments when the set begins are
  // someone else's (foo.1 is a man page, log.1 a file restored earlier): they
  // are never replaced, and the info file records their blocks as blocked.
  // Only the block whose own name is taken is refused. The block's own name
  // holding exactly its payload is no obstacle: a crash between the rename
  // and the info file leaves just that.
  std::vector<unsigned> blocked;
  bool own_taken = false;
  if (rec.state == Record::None) {
    for (const unsigned n : occupied_fragment_names(dir, base, blk.block_total)) {
      if (n != blk.block_no) {
        blocked.push_back(n);
      } else if (!same_bytes(dir, blk.foutname, tmp.tempname)) {
        own_taken = true;
      }
    }
  } else {
    blocked = rec.info.blocked;
    struct stat st {};
    own_taken = contains(blocked, blk.block_no) && dir_lstat(dir.fd, blk.foutname, &st) == 0 &&
                !same_bytes(dir, blk.foutname, tmp.tempname);
  }
  if (own_taken) {
    empty_tempfile(store.dir, store.tmp);
    not_stored(store, refused(blk, blk.foutname + " liegt im Weg"), "",
               format437("%s liegt im Weg: keine Teildatei von %s.\n"
                         "  Die Datei bleibt unberührt; Block %u von %s wurde nicht gespeichert.\n"
                         "  Benennen Sie %s um oder verschieben Sie sie, dann lesen Sie diesen Block noch einmal ein.",
                         blk.foutname.c_str(), blk.filename.c_str(), static_cast<unsigned>(blk.block_no),
                         blk.filename.c_str(), blk.foutname.c_str()));
    return;
  }
  blocked.erase(std::remove(blocked.begin(), blocked.end(), blk.block_no), blocked.end());
  // Every fragment gets the mode of an ordinary new file (the temporary file
  // is 0600 while it holds a payload), then the rename replaces an older
  // fragment of the same block in one step.
  const int fd = dir_open(dir.fd, tmp.tempname, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    give_normal_mode(dir, fd);
    close(fd);
  }
  if (dir_rename(dir.fd, tmp.tempname, blk.foutname) != 0) {
    not_stored(store,
               refused(blk, blk.foutname + " nicht anlegbar"),
               "",
               format437("%s ließ sich nicht anlegen; prüfen Sie, was unter diesem Namen liegt,\n"
                         "  dann lesen Sie die Scans noch einmal ein.",
                         blk.foutname.c_str()));
    return;
  }
  if (store.notstored.detail_shown) {
    pr_Infon(store.obs, " ", 7);
    store.notstored.detail_shown = false;
  }
  store.flags.onefound = 1;
  // A block without an identity keeps the identity of the set it joined.
  const bool set_id = !mine.has_identity && rec.state == Record::Matches && rec.info.has_identity;
  write_block_info(store, mine.has_identity || set_id, set_id ? rec.info.identity : mine.identity, blocked);
}

void failed_attempt_step(Store& store) {
  const Dir& dir = store.dir;
  // Lets a person read the status row; a no-op in batch mode.
  if (store.pause) pause(store.obs, 700);
  TempFile& tmp = store.tmp;
  if (tmp.fout) {
    close_temp(store);
    dir_unlink(dir.fd, tmp.tempname);
  }
  // A full disk is no damaged block: the run cannot store anything more.
  if (tmp.write_failed && disk_full(tmp.write_errno)) {
    dir_unlink(dir.fd, tmp.tempname);
    throw Fatal{cp437("FEHLER: kein Platz mehr vorhanden, muß abgebrochen werden")};
  }
}

}  // namespace zorbel

namespace zorbel {

BlockSteps fragment_steps() {
  BlockSteps steps;
  steps.stored = [](Store& store, const char* warning) {
    write_temp(store);
    if (!store_kept(store, true)) {
      stored_block_step(store, warning);
      return;
    }
    // A recovery block is kept as a record; its payload in the temporary
    // file is not needed, and an empty temporary file goes at the run's end.
    close_temp(store);
    empty_tempfile(store.dir, store.tmp);
  };
  steps.failed = [](Store& store) {
    write_temp(store);
    const bool keeping = store.blk.kept.active;
    store_kept(store, false);
    failed_attempt_step(store);
    // A block kept line by line has its payload in its record: the temporary
    // file is emptied, and an empty one goes at the run's end.
    if (keeping) empty_tempfile(store.dir, store.tmp);
  };
  return steps;
}

void store_attempt(Store& store, Attempt& a, const BlockSteps& steps) {
  if (a.result == kBlockAccepted) {
    ++store.flags.totalblocks;
    pr_Block(store.obs, store.flags.totalblocks);
  }
  store.blk = std::move(a.blk);
  store.pause = a.pause;
  if (a.result == kBlockAccepted) {
    steps.stored(store, a.warning);
  } else {
    steps.failed(store);
  }
}

}  // namespace zorbel
