// Blocks of a file printed with recovery blocks, kept line by line: a data
// block with lines lost becomes a partial fragment NAME.N.part, a recovery
// block a record NAME.R.rcvr; the rebuild at the info-file sweep reads them.
// They are written as fragments are: a temporary name from mkstemp, the bytes
// checked on their way to the disk, one rename into place; read never
// through a link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "dir_ops.hpp"
#include "steps.hpp"
#include "zorbel/report.hpp"
#include "zorbel/text.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/format.hpp"
#include "zorbel/store.hpp"

namespace zorbel {

namespace rc = zorbel::recover;

namespace {

// A record is never larger than a block of 65535 payload bytes kept line by line.
constexpr std::size_t kMaxRecordBytes = 64 + (rc::kMaxRecordLines + 7) / 8 + 18 * rc::kMaxRecordLines;

std::string base_of(const Block& blk) { return std::string(blk.block_name, strnlen(blk.block_name, sizeof blk.block_name)); }

// The data lines a block of `count` payload bytes has: the payload and its check.
std::size_t data_lines(unsigned count) {
  return static_cast<std::size_t>(format::block_line_count(static_cast<int>(count)) - 2);
}

// The info file of a base name that has none yet, as a stored block would
// write it, with the fragment names in the way. A recovery block names data
// block 1 and its size in the last two fields, as a data block of the file
// would.
void info_for_record(Store& store, bool recovery) {
  const Dir& dir = store.dir;
  Block& blk = store.blk;
  const uint16_t no = blk.block_no, ocount = blk.block_ocount;
  if (recovery) {
    blk.block_no = 1;
    blk.block_ocount = static_cast<uint16_t>(blk.block_total == 1 ? blk.block_bytes : blk.block_len);
  }
  try {
    write_block_info(store, true, blk.block_identity, occupied_fragment_names(dir, base_of(blk), blk.block_total));
  } catch (...) {
    blk.block_no = no;
    blk.block_ocount = ocount;
    throw;
  }
  blk.block_no = no;
  blk.block_ocount = ocount;
}

// Another record of the same set under another name: with it, this record
// is one of a consistent set, and the set gets its info file.
bool another_of_set(const Dir& dir, const InfoLine& mine, const std::string& name) {
  std::vector<std::string> names;
  records_of_set(dir, mine, &mine.identity, &names);
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n != name; });
}

// What lies under the name of the record of `rec`: nothing, a record of the
// same block of the same set (replaced, or merged with it), or something
// else, which stays where it is.
enum class Under { Nothing, Ours, Other };
Under what_is_under(const Dir& dir, const std::string& name, const InfoLine& mine, const rc::LineRecord& rec, rc::LineRecord* old) {
  struct stat st {};
  if (dir_lstat(dir.fd, name, &st) != 0) return Under::Nothing;
  return read_record(dir, name, old) && old->kind == rec.kind && old->head2 == rec.head2 &&
                 record_of_set(*old, mine, &mine.identity)
             ? Under::Ours
             : Under::Other;
}

// The fatal end of a run whose records no longer fit on the disk; the
// block's payload goes too (the scan still holds the block).
[[noreturn]] void records_full(const Dir& dir, const TempFile& tmp) {
  if (!tmp.tempname.empty()) {
    const int fd = dir_open(dir.fd, tmp.tempname, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) close(fd);
  }
  throw Fatal{cp437("FEHLER: kein Platz mehr vorhanden, muß abgebrochen werden")};
}

}  // namespace

std::string partial_name(const std::string& base, unsigned block_no) {
  return base + "." + std::to_string(block_no) + ".part";
}

std::string recovery_name(const std::string& base, unsigned recovery_no) {
  return base + "." + std::to_string(recovery_no) + ".rcvr";
}

bool read_record(const Dir& dir, const std::string& name, rc::LineRecord* out) {
  std::string bytes;
  return read_plain(dir, name, kMaxRecordBytes, &bytes) &&
         rc::parse_record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

std::string filename_of(const rc::Line& head1) {
  const format::Header1 h1 = format::parse_header1(head1.data());
  std::string name = h1.name;
  // As the block stage names a block: a leading dot becomes '_'.
  if (!name.empty() && name[0] == '.') name[0] = '_';
  return name + "." + h1.ext;
}

bool record_consistent(const rc::LineRecord& rec) {
  const format::Header1 h1 = format::parse_header1(rec.head1.data());
  const format::Header2 h2 = format::parse_header2(rec.head2.data());
  const bool recovery = rec.kind == 'R';
  if (h1.type != (recovery ? format::kTypeRecovery : format::kTypeData) || h2.mark != format::kMarkRecovery ||
      !format::headers_agree(h1, h2) || rec.lines.size() != data_lines(h2.count))
    return false;
  if (!recovery || rec.lines.empty() || !rec.present[0]) return true;
  // The code line read: its parameters are a printer's, and its bytes 6-10
  // (group, index, data blocks of the group) are what the block's number and
  // the file's block total give. Refused, as no printer of ours makes them
  // (rc::code_printable): L other than the protected lines of the file's
  // blocks (the count, and so the lines kept, follow from L: headers_agree);
  // more groups than data blocks or more than 65535 recovery blocks; more than
  // 12 data blocks a group; more recovery blocks a group than the smallest
  // group's data blocks (unless 1); more than one block before data block 1;
  // blocks a page that the groups do not exceed or share a factor with.
  // Such claims (65535 groups of one block, 200 members a group) make a
  // rebuild's work grow with what they claim, not with the bytes read.
  rc::CodeLine c;
  if (!rc::parse_code_line(rec.lines[0], &c)) return false;
  const rc::Spread s{h2.total, c.groups, c.parity};
  return c.lines == format::protected_lines(h1.per_block) && rc::code_printable(c, h2.total) &&
         rc::encode_code_line(c) ==
             rc::encode_code_line(rc::code_line_for(s, c.lines, h2.number, c.per_page, c.page_offset));
}

bool record_of_set(const rc::LineRecord& rec, const InfoLine& info, const uint32_t* identity) {
  const format::Header1 h1 = format::parse_header1(rec.head1.data());
  const format::Header2 h2 = format::parse_header2(rec.head2.data());
  return filename_of(rec.head1) == info.filename && h1.file_size == info.block_bytes &&
         h2.total == info.block_total && (identity == nullptr || h2.identity == *identity) && record_consistent(rec);
}

unsigned record_number(const std::string& name, const std::string& base, const char* suffix) {
  const std::string tail = suffix;
  if (name.size() <= base.size() + 1 + tail.size() || name.compare(0, base.size(), base) != 0 ||
      name[base.size()] != '.' || name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return 0;
  const std::string digits = name.substr(base.size() + 1, name.size() - base.size() - 1 - tail.size());
  if (digits.empty() || digits.size() > 5 || digits[0] == '0') return 0;
  unsigned n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n <= 0xFFFF ? n : 0;
}

std::vector<std::string> record_names(const Dir& dir, const std::string& base) {
  std::vector<std::string> names;
  for (const std::string& name : dir_list(dir.fd))
    if (record_number(name, base, ".part") || record_number(name, base, ".rcvr")) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<rc::LineRecord> records_of_set(const Dir& dir, const InfoLine& info, const uint32_t* identity,
                                           std::vector<std::string>* names) {
  std::vector<rc::LineRecord> out;
  for (const std::string& n : record_names(dir, info.block_name)) {
    rc::LineRecord rec;
    // The name must say what the record says: its kind and its number.
    const unsigned part = record_number(n, info.block_name, ".part");
    const unsigned no = part != 0 ? part : record_number(n, info.block_name, ".rcvr");
    if (!read_record(dir, n, &rec) || rec.kind != (part != 0 ? 'D' : 'R') ||
        format::parse_header2(rec.head2.data()).number != no || !record_of_set(rec, info, identity))
      continue;
    out.push_back(std::move(rec));
    if (names != nullptr) names->push_back(n);
  }
  return out;
}

void remove_records(const Dir& dir, const InfoLine& info, uint32_t identity) {
  std::vector<std::string> names;
  records_of_set(dir, info, &identity, &names);
  for (const std::string& n : names) dir_unlink(dir.fd, n);
}

bool store_kept(Store& store, bool accepted) {
  const Dir& dir = store.dir;
  KeptLines& kept = store.blk.kept;
  if (!kept.active) return false;
  kept.active = false;
  Block& blk = store.blk;
  const bool recovery = blk.block_type == format::kTypeRecovery;
  // A data block read whole is a fragment; its lines are not needed.
  if (!recovery && accepted) return false;
  rc::LineRecord& rec = kept.record;
  rec.kind = recovery ? 'R' : 'D';
  const std::string base = base_of(blk);
  bool blank = false;
  for (unsigned char c : blk.filename) blank = blank || format::is_blank(c);
  const unsigned no = blk.block_no;
  const char* what = recovery ? "Ersatzblock" : "Block";
  // A recovery block read whole was counted as a good block.
  const bool counted = recovery && accepted;
  if (!name_stays_here(base) || !name_stays_here(blk.filename) || blank) {
    not_stored(store, format437("%s %u nicht gespeichert: unbrauchbarer Dateiname", what, no), "",
               cp437("Blöcke mit unbrauchbarem Dateinamen wurden nicht gespeichert."), counted);
    return recovery;
  }
  // Header lines that passed their checks with wrong bytes name a block that
  // no printer made ("block 25 of 5"): nothing of it is kept, so no record
  // and no info file names a file that does not exist.
  if (!record_consistent(rec)) {
    pr_Info(store.obs, format437("%s %u (%s) nicht aufbewahrt: Kopfzeilen passen nicht zusammen", what, no,
                               blk.filename.c_str()));
    return recovery;
  }
  // Under the directory lock, like a fragment: a join in another run must not
  // remove the file's records between this check and the write.
  DirLock lock(dir);
  const InfoLine mine = block_record(blk, base);
  SetRecord set;
  if (admit_block(store, mine, counted, &set) != Admit::kStore) return recovery;
  const std::string name = recovery ? recovery_name(base, no) : partial_name(base, no);
  // Only a record of this set is replaced; a second reading of the same
  // block adds the lines the first one lacked.
  rc::LineRecord old;
  switch (what_is_under(dir, name, mine, rec, &old)) {
    case Under::Nothing:
      break;
    case Under::Ours:
      if (rc::merge_record(old, rec)) rec = std::move(old);
      break;
    case Under::Other:
      not_stored(store, format437("%s %u (%s) nicht gespeichert: %s liegt im Weg", what, no, blk.filename.c_str(),
                                name.c_str()),
                 "",
                 format437("%s liegt im Weg: keine aufbewahrten Zeilen von %s.\n"
                           "  Die Datei bleibt unberührt; %s %u von %s wurde nicht aufbewahrt.\n"
                           "  Benennen Sie %s um oder verschieben Sie sie, dann lesen Sie diesen Block noch einmal ein.",
                           name.c_str(), blk.filename.c_str(), what, no, blk.filename.c_str(), name.c_str()),
                 counted);
      return recovery;
  }
  const std::vector<uint8_t> bytes = rc::encode_record(rec);
  int err = 0;
  const WriteStep step = write_by_rename(dir, name, bytes.data(), bytes.size(), &err);
  if (step != WriteStep::Done) {
    // A full disk ends the run, as for fragments: every later record would fail too.
    if (step != WriteStep::Rename && disk_full(err)) records_full(dir, store.tmp);
    not_stored(store, format437("%s %u (%s) nicht gespeichert: %s nicht anlegbar", what, no, blk.filename.c_str(),
                              name.c_str()),
               "",
               format437("%s ließ sich nicht anlegen; prüfen Sie, was unter diesem Namen liegt,\n"
                         "  dann lesen Sie die Scans noch einmal ein.",
                         name.c_str()),
               counted);
    return recovery;
  }
  // Only a block read whole, or a second record of the same set, starts the
  // set's info file: one record alone may come from header lines read wrong.
  if (set.state == Record::None && ((counted && rc::record_whole(rec)) || another_of_set(dir, mine, name)))
    info_for_record(store, recovery);
  if (recovery && accepted) {
    store.flags.onefound = 1;
  } else {
    pr_Info(store.obs, format437("%s %u (%s): %d von %d Zeilen aufbewahrt", what, no, blk.filename.c_str(),
                               rc::lines_present(rec), static_cast<int>(rec.lines.size())));
  }
  return recovery;
}

}  // namespace zorbel
