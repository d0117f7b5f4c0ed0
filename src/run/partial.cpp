// Blocks of a file printed with recovery blocks, kept line by line: a data
// block with lines lost becomes a partial fragment NAME.N.part, a recovery
// block a record NAME.R.rcvr; the rebuild at the info-file sweep reads them.
// They are written as fragments are: a temporary name from mkstemp, the bytes
// checked on their way to the disk, one rename into place; read never
// through a link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "steps.hpp"
#include "zorbel/console.hpp"
#include "zorbel/format.hpp"
#include "zorbel/run.hpp"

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
// write it. A recovery block names data block 1 and its size in the last two
// fields, as a data block of the file would.
void info_for_record(Run& run, bool recovery) {
  Block& blk = run.blk;
  const std::string infname = base_of(blk) + ".inf";
  struct stat st {};
  if (lstat(infname.c_str(), &st) == 0) return;
  const uint16_t no = blk.block_no, ocount = blk.block_ocount;
  if (recovery) {
    blk.block_no = 1;
    blk.block_ocount = static_cast<uint16_t>(blk.block_total == 1 ? blk.block_bytes : blk.block_len);
  }
  try {
    pfileinfo(run);
  } catch (...) {
    blk.block_no = no;
    blk.block_ocount = ocount;
    throw;
  }
  blk.block_no = no;
  blk.block_ocount = ocount;
}

}  // namespace

std::string partial_name(const std::string& base, unsigned block_no) {
  return base + "." + std::to_string(block_no) + ".part";
}

std::string recovery_name(const std::string& base, unsigned recovery_no) {
  return base + "." + std::to_string(recovery_no) + ".rcvr";
}

bool read_record(const std::string& name, rc::LineRecord* out) {
  std::string bytes;
  return read_plain(name, kMaxRecordBytes, &bytes) &&
         rc::parse_record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

void keep_lines(PayloadSink& sink, KeptLines* kept) {
  sink.keep = [kept](const uint8_t* head1, const uint8_t* head2) {
    kept->active = true;
    kept->next = 0;
    rc::LineRecord& r = kept->record;
    r = rc::LineRecord{};
    std::copy_n(head1, rc::kLineBytes, r.head1.begin());
    std::copy_n(head2, rc::kLineBytes, r.head2.begin());
    // Every data line the block announces; those never reached stay lost.
    const std::size_t n = std::min<std::size_t>(data_lines(format::parse_header2(head2).count), rc::kMaxRecordLines);
    r.lines.assign(n, rc::Line{});
    r.present.assign(n, 0);
    return true;
  };
  sink.line = [kept](const uint8_t* line, uint8_t read, bool after_repair) {
    rc::LineRecord& r = kept->record;
    if (!kept->active || kept->next >= r.lines.size()) return;
    const std::size_t at = kept->next++;
    if (!read) return;
    if (after_repair && r.first_unsure < 0) r.first_unsure = static_cast<int>(at);
    std::copy_n(line, rc::kLineBytes, r.lines[at].begin());
    r.present[at] = read == 2 ? 2 : 1;
  };
}

bool store_kept(Run& run, KeptLines& kept, bool accepted) {
  if (!kept.active) return false;
  kept.active = false;
  Block& blk = run.blk;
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
  if (!name_stays_here(base) || !name_stays_here(blk.filename) || blank) {
    pr_Info(run.con, format437("%s %u nicht gespeichert: unbrauchbarer Dateiname", what, no));
    return recovery;
  }
  // Under the directory lock, like a fragment: a join in another run must not
  // remove the file's records between this check and the write.
  DirLock lock;
  const std::string clash = clash_with_info(blk, base);
  if (!clash.empty()) {
    pr_Info(run.con, clash);
    return recovery;
  }
  const std::string name = recovery ? recovery_name(base, no) : partial_name(base, no);
  // A second reading of the same block adds the lines the first one lacked.
  rc::LineRecord merged;
  if (read_record(name, &merged) && rc::merge_record(merged, rec)) rec = std::move(merged);
  const std::vector<uint8_t> bytes = rc::encode_record(rec);
  int err = 0;
  if (write_by_rename(name, bytes.data(), bytes.size(), &err) != WriteStep::Done) {
    pr_Info(run.con, format437("%s %u (%s) nicht gespeichert: %s nicht anlegbar", what, no, blk.filename.c_str(),
                               name.c_str()));
    return recovery;
  }
  info_for_record(run, recovery);
  if (recovery && accepted) {
    run.flags.onefound = 1;
  } else {
    pr_Info(run.con, format437("%s %u (%s): %d von %d Zeilen aufbewahrt", what, no, blk.filename.c_str(),
                               rc::lines_present(rec), static_cast<int>(rec.lines.size())));
  }
  return recovery;
}

}  // namespace zorbel
