// Records of blocks kept line by line (NAME.N.part, NAME.R.rcvr) in the
// directory: only records of the file's own set are stored over, rebuilt
// from and removed; a header no printer makes keeps nothing; one record alone
// starts no info file; a set that can never complete does not hold the
// status; a full disk ends the run.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/run_fixture.hpp"
#include "steps.hpp"
#include "support/scratch.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/format.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recover.hpp"
#include "zorbel/run.hpp"

namespace zorbel::test {
namespace {

namespace rc = zorbel::recover;
namespace zp = zorbel::print;

using KeptRecords = ScratchDir;

// A file printed with recovery blocks, as zorbel-print makes its blocks: 3000
// bytes in blocks of 300 are 10 data blocks; with 3 blocks a page they are
// spread over 4 groups (data blocks 1 5 9, 2 6 10, 3 7, 4 8) of 2 recovery
// blocks each (recovery blocks 3 7, 4 8, 1 5, 2 6).
struct Printed {
  std::string bytes;
  std::vector<zp::BlockSpec> data;
  std::vector<zp::BlockSpec> recovery;
};

Printed print_file(const std::string& name, const std::string& ext, std::size_t size, uint32_t seed) {
  Printed p;
  p.bytes = support::random_bytes(size, seed);
  const std::vector<uint8_t> file(p.bytes.begin(), p.bytes.end());
  p.data = zp::split_file(zp::CarriedName{name, ext, false}, file, 300);
  p.recovery = zp::add_recovery(p.data, file, 3, zp::kGroupSize, 2);
  return p;
}

std::string payload_of(const zp::BlockSpec& b) { return std::string(b.payload.begin(), b.payload.end()); }

// The block kept line by line as the reader keeps it: its header lines and
// data lines, every one read but those in `lost`.
rc::LineRecord record_of(const zp::BlockSpec& b, const std::vector<std::size_t>& lost = {}) {
  const std::vector<zp::LineBytes> lines = zp::block_lines(b);
  rc::LineRecord r;
  r.kind = b.type == format::kTypeRecovery ? 'R' : 'D';
  std::copy_n(lines[0].begin(), rc::kLineBytes, r.head1.begin());
  std::copy_n(lines[1].begin(), rc::kLineBytes, r.head2.begin());
  const std::size_t n = static_cast<std::size_t>(format::block_line_count(static_cast<int>(b.payload.size())) - 2);
  for (std::size_t i = 0; i < n; ++i) {
    const bool read = std::find(lost.begin(), lost.end(), i) == lost.end();
    rc::Line l{};
    if (read) std::copy_n(lines[2 + i].begin(), rc::kLineBytes, l.begin());
    r.lines.push_back(l);
    r.present.push_back(read ? 1 : 0);
  }
  return r;
}

std::string record_bytes(const rc::LineRecord& r) {
  const std::vector<uint8_t> b = rc::encode_record(r);
  return std::string(b.begin(), b.end());
}

// The block variables as the block stage leaves them after block `b`, its
// lines kept (run.store.blk.kept), as store_kept takes them.
void put_kept(Store& store, const zp::BlockSpec& b, const rc::LineRecord& rec) {
  put_block(store, b.name, b.ext, b.file_size, b.total, b.number, payload_of(b));
  Block& blk = store.blk;
  blk.block_type = b.type;
  blk.block_len = b.per_block;
  blk.block_mark = b.mark;
  blk.block_identity = b.identity;
  blk.kept.active = true;
  blk.kept.record = rec;
  blk.kept.next = rec.lines.size();
}

// A data block read whole, stored as the program stores it.
void store_whole(Store& store, const zp::BlockSpec& b) {
  put_block(store, b.name, b.ext, b.file_size, b.total, b.number, payload_of(b));
  store.blk.block_len = b.per_block;
  store.blk.block_mark = b.mark;
  store.blk.block_identity = b.identity;
  stored_block_step(store, "Warnung: Datei Fehler");
}

// Header line 2 of a record with other numbers (total, number, count).
rc::LineRecord with_head2(rc::LineRecord r, int total, int number, int count) {
  if (total >= 0) r.head2[0] = static_cast<uint8_t>(total >> 8), r.head2[1] = static_cast<uint8_t>(total);
  if (number >= 0) r.head2[2] = static_cast<uint8_t>(number >> 8), r.head2[3] = static_cast<uint8_t>(number);
  if (count >= 0) r.head2[4] = static_cast<uint8_t>(count >> 8), r.head2[5] = static_cast<uint8_t>(count);
  return r;
}

std::vector<std::string> others_than(const std::string& temp) {
  std::vector<std::string> names = list_dir();
  names.erase(std::remove(names.begin(), names.end(), temp), names.end());
  return names;
}

std::string hex8(uint32_t v) {
  char s[9];
  std::snprintf(s, sizeof s, "%08x", static_cast<unsigned>(v));
  return s;
}

// Header lines that passed their line checks with wrong bytes (heavy damage)
// name a block no printer makes: nothing of it is kept, no record and no
// info file, so no later run waits for a file that does not exist. The same
// record with its header as printed is kept.
TEST_F(KeptRecords, HeadersNoPrinterMakesKeepNothing) {
  const Printed p = print_file("v60k", "bhz", 3000, 3);
  ASSERT_EQ(p.data.size(), 10u);
  ASSERT_EQ(p.recovery.size(), 8u);
  const rc::LineRecord data2 = record_of(p.data[1], {3});
  const rc::LineRecord rcvr1 = record_of(p.recovery[0], {5});
  rc::LineRecord code_of_2 = rcvr1;  // the code line of recovery block 2: another group
  code_of_2.lines[0] = record_of(p.recovery[1]).lines[0];
  rc::LineRecord no_code = rcvr1;  // a code line no printer makes: no groups
  no_code.lines[0][1] = 0;
  no_code.lines[0][2] = 0;
  // Code lines that fit the block's place in the code they claim, a code no
  // printer of ours makes (rc::code_printable).
  const rc::Spread spread = rc::spread_for(10, 3, zp::kGroupSize, 2);
  const int L = format::protected_lines(300);
  const auto with_code = [&](const rc::Spread& s, int per_page, int page_offset) {
    rc::LineRecord r = rcvr1;
    r.lines[0] = rc::encode_code_line(rc::code_line_for(s, L, 1, per_page, page_offset));
    return r;
  };
  ASSERT_EQ(with_code(spread, 3, 0).lines[0], rcvr1.lines[0]);
  struct Case {
    const char* what;
    const zp::BlockSpec& block;
    rc::LineRecord rec;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"a data block as printed", p.data[1], data2, true},
      {"a recovery block as printed", p.recovery[0], rcvr1, true},
      {"data block 25 of 10", p.data[1], with_head2(data2, -1, 25, -1), false},
      {"a total that is not the size over the block size", p.data[1], with_head2(data2, 11, -1, -1), false},
      {"a count that is not a full block's", p.data[1], with_head2(data2, -1, -1, 290), false},
      {"recovery block 32770 of 10 data blocks", p.recovery[0], with_head2(rcvr1, -1, 32770, -1), false},
      {"a recovery block's count of another block size", p.recovery[0], with_head2(rcvr1, -1, -1, 18 * 10), false},
      {"the code line of another recovery block", p.recovery[0], code_of_2, false},
      {"a code line no printer makes", p.recovery[0], no_code, false},
      {"a code of two blocks before data block 1", p.recovery[0], with_code(spread, 3, 2), false},
      {"a code whose groups share a factor with the blocks a page", p.recovery[0], with_code(spread, 2, 0), false},
      {"a code of more recovery blocks a group than data blocks", p.recovery[0], with_code({10, 4, 3}, 3, 0),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& n : list_dir()) unlink(n.c_str());
    fresh_run();
    put_kept(run.store, c.block, c.rec);
    store_kept(run.store, false);
    const std::string name = c.block.type == format::kTypeRecovery
                                 ? recovery_name("v60k", c.block.number)
                                 : partial_name("v60k", c.block.number);
    EXPECT_FALSE(exists("v60k.inf"));  // one record alone starts no info file
    if (c.kept) {
      EXPECT_EQ(others_than(run.store.tmp.tempname), std::vector<std::string>{name});
    } else {
      EXPECT_EQ(others_than(run.store.tmp.tempname), std::vector<std::string>{});
      EXPECT_NE(transcript.find("nicht aufbewahrt: Kopfzeilen passen nicht zusammen"), std::string::npos)
          << transcript;
    }
  }
}

// Only a block read whole, or a second record of the same set, starts a
// set's info file: a record alone may come from header lines read wrong.
TEST_F(KeptRecords, OnlyAWholeBlockOrASecondRecordStartsTheInfoFile) {
  const Printed p = print_file("DATA", "BIN", 3000, 5);
  const Printed other = print_file("DATA", "BIN", 3000, 6);  // another version: same name and size
  struct Step {
    const zp::BlockSpec& block;
    rc::LineRecord rec;
    bool accepted;  // read whole (a recovery block)
    bool info_after;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"a data block's record, then a recovery block's",
       {{p.data[1], record_of(p.data[1], {2}), false, false}, {p.recovery[3], record_of(p.recovery[3], {1}), false, true}}},
      {"a recovery block read whole", {{p.recovery[0], record_of(p.recovery[0]), true, true}}},
      {"a recovery block with a line lost", {{p.recovery[0], record_of(p.recovery[0], {4}), false, false}}},
      {"a record of another version is no second",
       {{other.data[0], record_of(other.data[0], {2}), false, false},
        {p.recovery[1], record_of(p.recovery[1], {1}), false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& n : list_dir()) unlink(n.c_str());
    fresh_run();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& s = c.steps[i];
      put_kept(run.store, s.block, s.rec);
      store_kept(run.store, s.accepted);
      EXPECT_EQ(exists("DATA.inf"), s.info_after);
    }
    if (exists("DATA.inf")) {
      InfoLine info;
      ASSERT_EQ(read_info(Dir{}, "DATA.inf", &info), 0);
      EXPECT_EQ(info.filename, "DATA.BIN");
      EXPECT_EQ(info.block_total, 10u);
      EXPECT_EQ(info.identity, p.data[0].identity);
    }
  }
}

// A set that can never complete (an info file an older run made from one
// record whose header was read wrong, "block 25 of 5") is said once as
// doubtful and leaves the run's status alone; its files stay. A set whose
// records agree, or one with no record at all, is listed as missing, as ever.
TEST_F(KeptRecords, ASetThatCanNeverCompleteDoesNotHoldTheStatus) {
  const Printed p = print_file("v60k", "bhz", 3000, 7);
  const std::string id = hex8(p.data[0].identity);
  struct Case {
    const char* what;
    std::string info;
    std::vector<std::pair<std::string, rc::LineRecord>> records;
    bool stray;  // a file of the user's under a record's name
    bool doubtful;
  };
  const std::vector<Case> cases = {
      {"one record, read wrong", "v60k v60k.bhz 3000 5 25 300 " + id + "\n",
       {{"v60k.25.part", with_head2(record_of(p.data[1], {1}), 5, 25, -1)}}, false, true},
      {"one record that agrees, nothing else", "v60k v60k.bhz 3000 10 2 300 " + id + "\n",
       {{"v60k.2.part", record_of(p.data[1], {1})}}, false, true},
      {"two records that agree", "v60k v60k.bhz 3000 10 2 300 " + id + "\n",
       {{"v60k.2.part", record_of(p.data[1], {1})}, {"v60k.3.part", record_of(p.data[2], {0})}}, false, false},
      {"no record at all", "v60k v60k.bhz 3000 10 2 300 " + id + "\n", {}, false, false},
      {"only a file of the user's under a record's name", "v60k v60k.bhz 3000 10 2 300 " + id + "\n", {}, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& n : list_dir()) unlink(n.c_str());
    fresh_run();
    write_file("v60k.inf", c.info);
    for (const auto& [name, rec] : c.records) write_file(name, record_bytes(rec));
    if (c.stray) write_file("v60k.1.part", "the user's own notes");
    const std::string before = dir_snapshot();
    info_sweep(run.store, true);
    EXPECT_EQ(dir_snapshot(), before);
    EXPECT_EQ(count_of(transcript, "Zweifelhaft: v60k.bhz, kein Block ganz gelesen"), c.doubtful ? 1 : 0)
        << transcript;
    EXPECT_EQ(count_of(transcript, "Es fehlen leider"), c.doubtful ? 0 : 1) << transcript;
    EXPECT_EQ(exit_status(run), c.doubtful ? kExitNothingFound : kExitIncomplete);
  }
}

// After a join only the records of the restored file go: a file of the
// user's under a record's name, and records of another version, stay. So
// also for a file printed without recovery blocks.
TEST_F(KeptRecords, AJoinRemovesOnlyTheRecordsOfItsFile) {
  const Printed p = print_file("DATA", "BIN", 3000, 9);
  const Printed other = print_file("DATA", "BIN", 3000, 10);
  struct Case {
    const char* what;
    bool recovery;  // the file was printed with recovery blocks
  };
  for (const Case& c : {Case{"printed with recovery blocks", true}, Case{"printed without", false}}) {
    SCOPED_TRACE(c.what);
    for (const std::string& n : list_dir()) unlink(n.c_str());
    fresh_run();
    std::string all;
    for (const zp::BlockSpec& b : p.data) {
      write_file("DATA." + std::to_string(b.number), payload_of(b));
      all += payload_of(b);
    }
    write_file("DATA.inf", "DATA DATA.BIN 3000 10 10 300 " + hex8(p.data[0].identity) + "\n");
    const std::vector<std::pair<std::string, std::string>> stay = {
        {"DATA.2.part", "the user's own notes"},
        {"DATA.3.rcvr", record_bytes(record_of(other.recovery[2], {1}))},
        {"DATA.1.part", record_bytes(record_of(other.data[0], {1}))},
    };
    for (const auto& [name, bytes] : stay) write_file(name, bytes);
    if (c.recovery) {
      write_file("DATA.1.rcvr", record_bytes(record_of(p.recovery[0], {2})));
      write_file("DATA.4.part", record_bytes(record_of(p.data[3], {0})));
    }
    EXPECT_EQ(workon(run.store, "DATA.inf"), 0);
    EXPECT_EQ(read_file("DATA.BIN"), all);
    for (const auto& [name, bytes] : stay) EXPECT_EQ(read_file(name), bytes) << name;
    EXPECT_EQ(list_dir(), (std::vector<std::string>{"DATA.1.part", "DATA.2.part", "DATA.3.rcvr", "DATA.BIN"}));
  }
}

// A file under a record's name is replaced only when it is a record of the
// same set (a second reading of the same block adds its lines); anything
// else stays, the block is not kept, and the status says what is in the way.
TEST_F(KeptRecords, ARecordNeverReplacesAFileThatIsNotOfItsSet) {
  const Printed p = print_file("DATA", "BIN", 3000, 11);
  const Printed other = print_file("DATA", "BIN", 3000, 12);
  const rc::LineRecord first = record_of(p.recovery[0], {1, 2});
  const rc::LineRecord second = record_of(p.recovery[0], {2, 3});
  struct Case {
    const char* what;
    std::string before;  // DATA.1.rcvr before; empty: none
    bool stored;
    int lines_after;  // lines present in the record afterwards
  };
  const int n = static_cast<int>(first.lines.size());
  const std::vector<Case> cases = {
      {"nothing there", "", true, n - 2},
      {"an earlier reading of the block", record_bytes(first), true, n - 1},
      {"a file of the user's", "the user's own notes", false, 0},
      {"a record of another version", record_bytes(record_of(other.recovery[0], {1})), false, 0},
      {"a record of another block", record_bytes(record_of(p.recovery[1], {1})), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : list_dir()) unlink(name.c_str());
    fresh_run();
    if (!c.before.empty()) write_file("DATA.1.rcvr", c.before);
    put_kept(run.store, p.recovery[0], second);
    run.store.flags.totalblocks = 1;  // read whole as far as the reading loop is concerned
    store_kept(run.store, false);
    rc::LineRecord got;
    if (c.stored) {
      ASSERT_TRUE(read_record(Dir{}, "DATA.1.rcvr", &got));
      EXPECT_EQ(rc::lines_present(got), c.lines_after);
      EXPECT_EQ(run.store.notstored.count, 0);
    } else {
      EXPECT_EQ(read_file("DATA.1.rcvr"), c.before);
      EXPECT_NE(transcript.find("DATA.1.rcvr liegt im Weg"), std::string::npos) << transcript;
      EXPECT_EQ(run.store.notstored.count, 1);
      EXPECT_EQ(exit_status(run), kExitIncomplete);
      ASSERT_EQ(run.store.notstored.notes.size(), 1u);
      EXPECT_NE(run.store.notstored.notes[0].find(cp437("Die Datei bleibt unberührt")), std::string::npos);
    }
  }
}

// The names deleted in the current directory while `step` runs, in order.
std::vector<std::string> deletions(const std::function<void()>& step) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_GE(inotify_add_watch(fd, ".", IN_DELETE | IN_MOVED_FROM), 0);
  step();
  std::vector<std::string> names;
  alignas(inotify_event) char buf[65536];
  for (;;) {
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->len > 0 && std::strncmp(e->name, "scn", 3) != 0) names.emplace_back(e->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  close(fd);
  return names;
}

// The records of a set go before its info file, on a join and when a record
// of a file already restored is cleared: a run killed in between leaves the
// info file, which the next run finds and clears, never records that no
// info file names.
TEST_F(KeptRecords, RecordsGoBeforeTheInfoFile) {
  const Printed p = print_file("DATA", "BIN", 3000, 13);
  for (const bool restored_before : {false, true}) {
    SCOPED_TRACE(restored_before ? "restored already" : "joined");
    for (const std::string& n : list_dir()) unlink(n.c_str());
    fresh_run();
    for (const zp::BlockSpec& b : p.data) write_file("DATA." + std::to_string(b.number), payload_of(b));
    write_file("DATA.inf", "DATA DATA.BIN 3000 10 10 300 " + hex8(p.data[0].identity) + "\n");
    write_file("DATA.1.rcvr", record_bytes(record_of(p.recovery[0], {2})));
    write_file("DATA.5.rcvr", record_bytes(record_of(p.recovery[4], {2})));
    write_file("DATA.2.part", record_bytes(record_of(p.data[1], {0})));
    if (restored_before) write_file("DATA.BIN", p.bytes);
    const std::vector<std::string> gone = deletions([&] { EXPECT_EQ(workon(run.store, "DATA.inf"), 0); });
    EXPECT_EQ(list_dir(), std::vector<std::string>{"DATA.BIN"});
    EXPECT_EQ(read_file("DATA.BIN"), p.bytes);
    ASSERT_FALSE(gone.empty());
    EXPECT_EQ(gone.back(), "DATA.inf") << ::testing::PrintToString(gone);
    EXPECT_EQ(std::count(gone.begin(), gone.end(), "DATA.inf"), 1);
  }
}

// The rebuild goes by the info file's identity: records an older version
// left behind (however many) are never members of it, and they stay when
// the current version is restored.
TEST_F(KeptRecords, RecordsOfAnotherVersionNeverJoinTheRebuild) {
  const Printed cur = print_file("DATA", "BIN", 3000, 21);
  const Printed old = print_file("DATA", "BIN", 3000, 22);
  // The current version: every data block but block 2 read whole; block 2
  // comes back from recovery block 4 of its group (data blocks 2, 6, 10).
  for (std::size_t b = 0; b < cur.data.size(); ++b)
    if (b != 1) store_whole(run.store, cur.data[b]);
  ASSERT_TRUE(exists("DATA.inf"));
  write_file("DATA.4.rcvr", record_bytes(record_of(cur.recovery[3])));
  // The older version's records outnumber it.
  std::vector<std::string> old_names;
  for (const int r : {1, 2, 3, 5, 6, 7}) {
    const std::string name = recovery_name("DATA", static_cast<unsigned>(r));
    write_file(name, record_bytes(record_of(old.recovery[static_cast<std::size_t>(r - 1)], {1})));
    old_names.push_back(name);
  }
  for (const int b : {2, 6}) {
    const std::string name = partial_name("DATA", static_cast<unsigned>(b));
    write_file(name, record_bytes(record_of(old.data[static_cast<std::size_t>(b - 1)], {1})));
    old_names.push_back(name);
  }
  fresh_run();
  info_sweep(run.store, true);
  EXPECT_EQ(read_file("DATA.BIN"), cur.bytes) << transcript;
  EXPECT_EQ(exit_status(run), kExitComplete);
  old_names.push_back("DATA.BIN");
  std::sort(old_names.begin(), old_names.end());
  EXPECT_EQ(list_dir(), old_names);
}

// The note for blocks of another version names every file of the version
// in the way that is to be deleted: its info file, its fragments and its
// records.
TEST_F(KeptRecords, OtherVersionNoteNamesItsRecords) {
  const Printed cur = print_file("DATA", "BIN", 3000, 31);
  const Printed old = print_file("DATA", "BIN", 1500, 32);  // 5 blocks
  for (const int b : {0, 1}) store_whole(run.store, old.data[static_cast<std::size_t>(b)]);
  write_file("DATA.3.part", record_bytes(record_of(old.data[2], {1})));
  for (const int r : {1, 3, 4}) write_file(recovery_name("DATA", static_cast<unsigned>(r)), record_bytes(record_of(old.recovery[static_cast<std::size_t>(r - 1)], {1})));
  write_file("DATA.2.rcvr", "the user's own notes");  // no record: not named
  fresh_run();
  store_whole(run.store, cur.data[0]);
  ASSERT_EQ(run.store.notstored.notes.size(), 1u);
  EXPECT_EQ(run.store.notstored.notes[0],
            format437("Blöcke von DATA.BIN (3000 Bytes, Kennung %s) wurden nicht gespeichert:\n"
                      "  DATA.inf gehört zu DATA.BIN (1500 Bytes, Kennung %s), einer anderen Version.\n"
                      "  Lesen Sie erst deren Blöcke fertig ein, oder löschen Sie DATA.inf, DATA.1 bis DATA.5\n"
                      "  und die aufbewahrten Zeilen DATA.3.part, DATA.1.rcvr, DATA.3.rcvr bis DATA.4.rcvr;\n"
                      "  dann lesen Sie diese Scans noch einmal ein.",
                      hex8(cur.data[0].identity).c_str(), hex8(old.data[0].identity).c_str()));
}

// A full disk while a record is written is the full-disk fatal error, as for
// fragments and the join: every later record would fail too. Nothing is
// left of the record, and the block's payload goes (the scan holds it).
TEST_F(KeptRecords, AFullDiskWhileARecordIsWrittenEndsTheRun) {
  const Printed p = print_file("DATA", "BIN", 3000, 41);
  for (const bool recovery : {true, false}) {
    SCOPED_TRACE(recovery ? "recovery block" : "data block with lines lost");
    for (const std::string& n : list_dir()) unlink(n.c_str());
    fresh_run();
    const zp::BlockSpec& b = recovery ? p.recovery[0] : p.data[0];
    put_kept(run.store, b, record_of(b, {1}));
    std::string text;
    {
      FileSizeLimit full(100);
      try {
        store_kept(run.store, false);
      } catch (const Fatal& f) {
        text = f.text;
      }
    }
    EXPECT_EQ(text, cp437("FEHLER: kein Platz mehr vorhanden, muß abgebrochen werden"));
    EXPECT_EQ(list_dir(), std::vector<std::string>{run.store.tmp.tempname});
    EXPECT_EQ(read_file(run.store.tmp.tempname), "");
  }
}

}  // namespace
}  // namespace zorbel::test
