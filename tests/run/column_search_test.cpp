// The column search: where each column lies, when a column ends, and what
// happens to the temporary file after each kind of result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_fixture.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"
#include "zorbel/format.hpp"
#include "zorbel/report.hpp"
#include "zorbel/run.hpp"

namespace zorbel::test {
namespace {

using ColumnSearch = ScratchDir;

struct Probe {
  int x, y;
  bool operator==(const Probe&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Probe& p) { return os << "(" << p.x << ", " << p.y << ")"; }

struct SweepCase {
  const char* what;
  int picturex;
  int planes;
  std::vector<Step> steps;
  std::vector<Probe> probes;  // (xoff, yoff) on entry of every dorecog call
};

TEST_F(ColumnSearch, ColumnsFollowTheStoredBlocks) {
  const int h = 1000;  // picturey
  const std::vector<SweepCase> cases = {
      // W = 1600: column 1 at 400; nothing moves xnext, so column 2 at W / 2;
      // then one W / 4 step each until x reaches picturex - 100.
      {"nothing anywhere", 1600, 1, {}, {{400, 1}, {800, 1}, {1200, 1}}},
      // A block stored in column 2, centre 900, width 500: column 3 at 1400.
      {"block in column 2", 1600, 1,
       {{kNothingHere, h}, {kBlockAccepted, 300, 900, 500}},
       {{400, 1}, {800, 1}, {900, 300}, {1400, 1}}},
      // Centre 1000: the next x, 1500, is not below 1600 - 100; the sweep ends.
      {"block too far right", 1600, 1,
       {{kNothingHere, h}, {kBlockAccepted, 300, 1000, 500}},
       {{400, 1}, {800, 1}, {1000, 300}}},
      // A block in column 1 sets the next column and the step of the empty ones after it.
      {"block in column 1", 1600, 1,
       {{kBlockAccepted, 300, 420, 500}},
       {{400, 1}, {420, 300}, {920, 1}, {1420, 1}}},
      // A rejected block moves xnext: an empty later column steps from there.
      {"rejected block moves xnext", 1600, 1,
       {{kNothingHere, h}, {kBlockRejected, 500, 850, 480}},
       {{400, 1}, {800, 1}, {850, 500}, {1250, 1}}},
      // ynext moved down by 1 ends the column; by 2 the column goes on.
      {"ynext + 1 ends the column", 1600, 1, {{kScanUnusable, 2}}, {{400, 1}, {800, 1}, {1200, 1}}},
      {"ynext + 2 goes on", 1600, 1,
       {{kScanUnusable, 3}},
       {{400, 1}, {400, 3}, {800, 1}, {1200, 1}}},
      // Two planes: W = 1601 / 2 = 800, columns every 200 up to picturex - 100.
      {"two planes", 1601, 2, {},
       {{200, 1}, {400, 1}, {600, 1}, {800, 1}, {1000, 1}, {1200, 1}, {1400, 1}}},
  };
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_run();
    store.picturex = c.picturex;
    store.picturey = h;
    store.planes = c.planes;
    ScriptedRecognizer rec{c.steps};
    search(rec.fn());
    std::vector<Probe> probes;
    for (const auto& call : rec.calls) probes.push_back({call.xoff, call.yoff});
    EXPECT_EQ(probes, c.probes);
    // Row 5 names the last column searched: the last probe that starts at row 1.
    int columns = 0, last_x = 0;
    for (const Probe& p : c.probes) {
      if (p.y == 1) {
        ++columns;
        last_x = p.x;
      }
    }
    const std::string last = format437("Suche in Spalte %d, bei x=%d   ", columns, last_x);
    EXPECT_EQ(row_at(run, 5, 3, last.size()), last);
  }
}

TEST_F(ColumnSearch, StoresAcceptedBlocksAndWarnsWhenTheFileIsStillOpen) {
  store.picturex = 1600;
  store.picturey = 1000;
  store.planes = 1;
  make_tempname(run.store);
  // Column 1: a block whose temporary file is still open; column 2 likewise;
  // column 2 then a block whose payload writer closed its file.
  ScriptedRecognizer rec{{
      {kBlockAccepted, 300, 400, 300,
       [](Reader& r) { read_block_as(r.blk, "A", "TXT", 9, 3, 1, "one", true); }},
      {kNothingHere, 1000},
      {kBlockAccepted, 300, 800, 300,
       [](Reader& r) { read_block_as(r.blk, "A", "TXT", 9, 3, 2, "two", true); }},
      {kBlockAccepted, 600, 800, 300,
       [](Reader& r) { read_block_as(r.blk, "A", "TXT", 9, 3, 3, "six", false); }},
  }};
  search(rec.fn());
  EXPECT_FALSE(run.store.tmp.fout);
  EXPECT_EQ(count_of(transcript, "Warnung: Datei Fehler"), 1);
  EXPECT_EQ(count_of(transcript, "Warnung: Datei offen"), 1);
  EXPECT_LT(transcript.find("Warnung: Datei Fehler"), transcript.find("Warnung: Datei offen"));
  EXPECT_EQ(read_file("A.1"), "one");
  EXPECT_EQ(read_file("A.2"), "two");
  EXPECT_EQ(read_file("A.3"), "six");
  EXPECT_EQ(read_file("A.inf"), "A A.TXT 9 3 3 3\n");
  EXPECT_EQ(run.store.flags.onefound, 1);
}

TEST_F(ColumnSearch, FailedAttemptDeletesAnOpenTemporaryFileOnly) {
  store.picturex = 400;  // one column
  store.picturey = 1000;
  store.planes = 1;
  make_tempname(run.store);
  const std::string temp = run.store.tmp.tempname;
  // Rejected while the payload was being written: the partial payload goes.
  ScriptedRecognizer open_case{{{kBlockRejected, 300, 100, 300,
                                 [](Reader& r) { read_block_as(r.blk, "A", "TXT", 9, 3, 1, "partial", true); }}}};
  search(open_case.fn());
  EXPECT_FALSE(run.store.tmp.fout);
  EXPECT_FALSE(exists(temp));
  // Rejected after the payload writer closed the file (block check failed):
  // the file stays; the next data block empties it.
  ScriptedRecognizer closed_case{{{kBlockRejected, 300, 100, 300,
                                   [](Reader& r) { read_block_as(r.blk, "A", "TXT", 9, 3, 1, "rejected", false); }}}};
  search(closed_case.fn());
  EXPECT_EQ(read_file(temp), "rejected");
  EXPECT_FALSE(exists("A.1"));
  EXPECT_FALSE(exists("A.inf"));
  EXPECT_EQ(run.store.flags.onefound, 0);
}

// The 700 ms pause lets a person read why an attempt failed. The attempt that
// ends a column on a page where a block of our printer was read (its header
// carries the file's identity) only says the column is used up: no pause
// there, and every other failed attempt keeps its pause, as do the columns of
// other printers' pages.
TEST_F(ColumnSearch, PausesWhereThereIsSomethingToRead) {
  const auto block = [](unsigned char mark, uint16_t no) {
    return [mark, no](Reader& r) {
      read_block_as(r.blk, "P", "DAT", 12, 9, no, "abc");
      r.blk.block_mark = mark;
      r.blk.block_identity = 0x1234abcd;
    };
  };
  struct Case {
    const char* what;
    int picturex;  // 400: one column; 1600: columns at 400, 800, 1200
    std::vector<Step> steps;
    std::vector<bool> pauses;  // Attempt::pause of every attempt, in order
  };
  const std::vector<Case> cases = {
      {"our block, then the column's end", 400,
       {{kBlockAccepted, 300, 100, 300, block(format::kMarkIdentity, 1)}, {kNothingHere, 1000}},
       {true, false}},
      {"a block of the recovery layout", 400,
       {{kBlockAccepted, 300, 100, 300, block(format::kMarkRecovery, 1)}, {kNothingHere, 1000}},
       {true, false}},
      {"an older printer's block: the end pauses", 400,
       {{kBlockAccepted, 300, 100, 300, block(0, 1)}, {kNothingHere, 1000}},
       {true, true}},
      {"a block checked but without identity", 400,
       {{kBlockAccepted, 300, 100, 300, block(format::kMarkChecked, 1)}, {kNothingHere, 1000}},
       {true, true}},
      {"a block refused below ours keeps its pause", 400,
       {{kBlockAccepted, 300, 100, 300, block(format::kMarkIdentity, 1)},
        {kBlockRejected, 600, 100, 300},
        {kNothingHere, 1000}},
       {true, true, false}},
      {"nothing in the column at all", 400, {{kNothingHere, 1000}}, {true}},
      // Column 1 holds our block (centre 400, width 300); the empty columns
      // after it, at 700, 1000 and 1300 (a last page that is not full), end
      // without a pause too.
      {"the empty columns of a page of ours", 1600,
       {{kBlockAccepted, 300, 400, 300, block(format::kMarkIdentity, 1)}, {kNothingHere, 1000}},
       {true, false, false, false, false}},
      // Before the first block of ours on the page, an empty column pauses.
      {"an empty column before our block", 1600,
       {{kNothingHere, 1000}, {kBlockAccepted, 300, 400, 300, block(format::kMarkIdentity, 1)}, {kNothingHere, 1000}},
       {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_run();
    make_tempname(run.store);
    store.picturex = c.picturex;
    store.picturey = 1000;
    store.planes = 1;
    Recording shown;
    run.store.obs = recording(&shown);
    ScriptedRecognizer rec{c.steps};
    Reader rd(store);
    PageResult page;
    column_search(rd, rec.fn(), &page, [&](Attempt& a) { store_attempt(run.store, a, fragment_steps()); });
    std::vector<bool> pauses;
    int failed = 0;
    for (const Attempt& a : page.attempts) {
      pauses.push_back(a.pause);
      if (a.result != kBlockAccepted && a.pause) ++failed;
    }
    EXPECT_EQ(pauses, c.pauses);
    // The store's failed-attempt step waits exactly where the attempt says so.
    int waited = 0;
    for (const Event& e : shown.events) waited += e.what == Show::Pause && e.a == 700 ? 1 : 0;
    EXPECT_EQ(waited, failed);
  }
}

}  // namespace
}  // namespace zorbel::test
