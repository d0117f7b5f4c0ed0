// getbits on printed lines: the first pass, the ECC stage, the retry schedule,
// the super-ECC stage, ESC, and the geometry of the sample positions.
#include <gtest/gtest.h>

#include "support/line_fixture.hpp"

namespace zorbel::test {

using namespace zorbel::support;
namespace {

constexpr int kData = 40;  // payload bytes: lines 0..4 (two headers, three data lines)

struct Remembered {
  int xoff, yoff, yitter, level;
};

void expect_remembered(const ConsoleReader& rd, Remembered r) {
  EXPECT_EQ(rd.smp.lastxoff, r.xoff);
  EXPECT_EQ(rd.smp.lastyoff, r.yoff);
  EXPECT_EQ(rd.smp.lastyitter, r.yitter);
  EXPECT_EQ(rd.smp.lastlevel, r.level);
}

void expect_bytes(const ConsoleReader& rd, const print::LineBytes& want, int n = 20) {
  for (int i = 0; i < n; ++i) EXPECT_EQ(rd.smp.byteline[i], want[static_cast<size_t>(i)]) << "byte " << i;
}

std::string blank_row() { return std::string(80, ' '); }

TEST(GetbitsFirstPass, CleanLinesReadInOnePassWithoutStatus) {
  ConsoleReader rd;
  const PrintedBlock b = print_block(rd, kData);
  for (int n = 0; n < static_cast<int>(b.lines.size()); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(read_line(rd, b.args(n)), kLineGood);
    expect_bytes(rd, b.lines[static_cast<size_t>(n)]);
    EXPECT_EQ(rd.smp.byteline[20], 0) << "byte 20 is never written";
  }
  EXPECT_EQ(rd.smp.retry_Line, 0);
  EXPECT_EQ(row15_text(rd), blank_row());
  expect_remembered(rd, {0, 0, 0, 8});
  EXPECT_EQ(rd.smp.lastch, 'a');
}

// One wrong cell, data or check, with the right line-sync cell: repaired by
// the ECC stage of the first pass; the check bytes stay as sampled.
TEST(GetbitsEcc, OneWrongCellIsRepairedInTheFirstPass) {
  const int cells[] = {3, 10, 11, 57, 100, 146, 147, 154, 155, 162};
  for (int line : {2, 3}) {
    for (int p : cells) {
      SCOPED_TRACE(testing::Message() << "line " << line << " cell " << p);
      ConsoleReader rd;
      PrintedBlock b = print_block(rd, kData);
      b.flip_cell(line, p);
      b.serve_to(rd);
      rd.smp.ok_Line = 7;
      EXPECT_EQ(read_line(rd, b.args(line)), kLineGood);
      print::LineBytes want = b.lines[static_cast<size_t>(line)];
      const int bit = p - L::kFirstDataCell;
      if (bit / 8 >= 18) want[static_cast<size_t>(bit / 8)] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
      expect_bytes(rd, want);
      EXPECT_EQ(rd.smp.retry_Line, 1);
      EXPECT_EQ(row15_text(rd), row15_after("Zeile: 7     mit ECC : 1      "));
      expect_remembered(rd, {0, 0, 0, 8});
    }
  }
}

// A wrong line-sync cell: the line was read at the wrong place, so no pass
// is bit-corrected. A blot at the sync cell reads as ink at every offset and level.
TEST(GetbitsLineSync, WrongSyncCellIsNeverBitCorrected) {
  ScriptedKeys keys;
  keys.at[0] = {kEsc};
  ConsoleReader rd;
  rd.con = make_test_console(nullptr, keys.source());
  PrintedBlock b = print_block(rd, kData);
  b.set_cell(2, L::kLineSyncCell, true, 7);
  b.flip_cell(2, 20);
  b.serve_to(rd);
  EXPECT_EQ(read_line(rd, b.args(2)), kLineEsc);
  // Pass 1 only: a retry step, no ECC stage; the wrong cell is still there.
  EXPECT_EQ(rd.smp.retry_Line, 1);
  EXPECT_EQ(row15_text(rd), row15_after("Zeile: 0     Versuche: 1          "));
  EXPECT_NE(rd.smp.byteline[2], b.lines[2][2]);
  EXPECT_EQ(rd.smp.lastch, 'a');
}

TEST(GetbitsLineSync, CleanDataWithWrongSyncRunsAllPassesAndTheSuperEccAgrees) {
  ConsoleReader rd;
  PrintedBlock b = print_block(rd, kData);
  b.set_cell(2, L::kLineSyncCell, true, 7);
  b.serve_to(rd);
  EXPECT_EQ(read_line(rd, b.args(2)), kLineGood);
  // 308 retry steps and no ECC stage; the super-ECC stage agrees at its first
  // trial (row 0 twice at byte 0) and the final decision ignores the sync cell.
  EXPECT_EQ(rd.smp.retry_Line, 309);
  EXPECT_EQ(row15_text(rd), row15_after("Zeile: 0    Super ECC : 309      "));
  expect_bytes(rd, b.lines[2]);
  expect_remembered(rd, {1, 0, 0, 8});
}

// A line sampled off its place is read by the first pass of the schedule whose
// offsets bring the samples back within a pixel of the dots. Odd lines: a
// pass off the dots reads the sync cell as paper, so no ECC stage interferes.
struct OffCase {
  int dx, dy;  // how far the given line ends lie from the printed line
  int retries;  // failed passes before the good one
  Remembered after;
};

TEST(GetbitsSchedule, LineOffByPixelsIsReadByTheRightPass) {
  const OffCase cases[] = {
      {-2, 0, 2, {1, 0, 0, 8}},   // pass 3: trytable row 1
      {2, 0, 3, {-1, 0, 0, 8}},   // pass 4: row 2
      {0, -2, 4, {0, 1, 0, 8}},   // pass 5: row 3
      {0, 2, 5, {0, -1, 0, 8}},   // pass 6: row 4
      {-3, 0, 6, {2, 0, 0, 8}},   // pass 7: row 5
      {3, 0, 7, {-2, 0, 0, 8}},   // pass 8: row 6
      {-2, -2, 8, {1, 1, 0, 8}},  // pass 9: row 7
      {0, -3, 12, {0, 2, 0, 8}},  // pass 13: row 11
      {2, 3, 17, {-1, -2, 0, 8}}, // pass 18: row 16
  };
  for (const OffCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "dx " << c.dx << " dy " << c.dy);
    ConsoleReader rd;
    const PrintedBlock b = print_block(rd, kData);
    for (int n : {1, 3}) {
      LineArgs a = b.args(n);
      a.xl += c.dx, a.xr += c.dx, a.xlsync += c.dx, a.xrsync += c.dx;
      a.yl += c.dy, a.yr += c.dy;
      for (int& x : rd.xsync) x += c.dx;
      EXPECT_EQ(read_line(rd, a), kLineGood);
      expect_bytes(rd, b.lines[static_cast<size_t>(n)]);
      for (int& x : rd.xsync) x -= c.dx;
    }
    // The second line starts with what read the first: no retries of its own.
    EXPECT_EQ(rd.smp.retry_Line, c.retries);
    expect_remembered(rd, c.after);
  }
}

// Single-pixel dots: the weighted votes (levels 8, 9, 10) see paper, the
// one-pixel test of level 0 reads them at pass 155, trytable row 0.
TEST(GetbitsSchedule, FaintDotsAreReadAtTheFirstLevelThatSeesThem) {
  ConsoleReader rd;
  print::PrintLayout lay;
  lay.dot = 1;
  const PrintedBlock b = print_block(rd, kData, 7, lay);
  EXPECT_EQ(read_line(rd, b.args(1)), kLineGood);
  expect_bytes(rd, b.lines[1]);
  EXPECT_EQ(rd.smp.retry_Line, 154);
  expect_remembered(rd, {0, 0, 0, 0});
  // Level 0 is not carried into the next line: it starts with 8 again.
  EXPECT_EQ(read_line(rd, b.args(3)), kLineGood);
  expect_bytes(rd, b.lines[3]);
  EXPECT_EQ(rd.smp.retry_Line, 308);
  expect_remembered(rd, {0, 0, 0, 0});
}

// Odd cells one pixel right of their place, in dots that read only in their
// own column: pass 19 (row 0, odd-cell shift 1) reads the line.
TEST(GetbitsSchedule, ShiftedOddCellsAreReadWithTheOddCellShift) {
  ConsoleReader rd;
  FreeLine f;
  f.odd_shift = 1;
  std::array<uint8_t, 18> payload{};
  for (int i = 0; i < 18; ++i) payload[static_cast<size_t>(i)] = static_cast<uint8_t>(0x3C ^ (i * 37));
  const print::LineBytes bytes = sealed(payload);
  print::Bitmap bm(760, 90);
  f.draw(bm, bytes, true, Dot::VBar);
  f.serve_to(rd, bm);
  EXPECT_EQ(read_line(rd, f.args(1)), kLineGood);
  expect_bytes(rd, bytes);
  // 18 failed passes with their retry steps; passes 1 and 2 (no offset) read the
  // sync cell right and also ran the ECC stage.
  EXPECT_EQ(rd.smp.retry_Line, 20);
  expect_remembered(rd, {0, 0, 1, 8});
}

// Records retry_Line at the poll after the last pass, where the pattern-pair
// stage begins.
void watch_secc_start(ScriptedKeys& keys, const ConsoleReader& rd, int* retry) {
  keys.on_round = [&rd, retry](int round) {
    if (round == kPasses - 1) *retry = rd.smp.retry_Line;
  };
}

// Cell damage that only a pattern pair repairs: one bit in byte 0 and one
// in byte 1, which no single row of ecctab covers.
TEST(GetbitsSuperEcc, TwoSeparateErrorsAreRepairedAfterAllPasses) {
  ScriptedKeys keys;
  int retry_before_secc = -1;
  ConsoleReader rd;
  watch_secc_start(keys, rd, &retry_before_secc);
  rd.con = make_test_console(nullptr, keys.source());
  PrintedBlock b = print_block(rd, kData);
  b.flip_cell(3, 3 + 7);   // byte 0, bit 0x01
  b.flip_cell(3, 11 + 3);  // byte 1, bit 0x10
  b.serve_to(rd);
  EXPECT_EQ(read_line(rd, b.args(3)), kLineGood);
  expect_bytes(rd, b.lines[3], 18);
  // Position pairs (0, 0) and (0, 1): row 4 at byte 1 with row 0 at byte 0.
  EXPECT_EQ(rd.smp.retry_Line - retry_before_secc, 2);
  EXPECT_EQ(row15_text(rd), row15_after(format437("Zeile: 0    Super ECC : %d      ", rd.smp.retry_Line)));
  expect_remembered(rd, {1, 0, 0, 8});
  // Marked as passed through the pattern pairs, until the next line reads.
  EXPECT_TRUE(rd.smp.by_pairs);
  EXPECT_EQ(read_line(rd, b.args(2)), kLineGood);
  EXPECT_FALSE(rd.smp.by_pairs);
}

TEST(GetbitsSuperEcc, LineNothingRepairsEndsUnreadableWithThePass308Bytes) {
  ScriptedKeys keys;
  int retry_before_secc = -1;
  ConsoleReader rd;
  watch_secc_start(keys, rd, &retry_before_secc);
  rd.con = make_test_console(nullptr, keys.source());
  PrintedBlock b = print_block(rd, kData);
  const print::LineBytes bad = unrepairable(b, 3);
  b.serve_to(rd);
  EXPECT_EQ(read_line(rd, b.args(3)), kLineUnreadable);
  expect_bytes(rd, bad);
  EXPECT_EQ(rd.smp.retry_Line - retry_before_secc, 400);
  EXPECT_EQ(row15_text(rd), row15_after(format437("Zeile: 0    Super ECC : %d      ", rd.smp.retry_Line)));
  expect_remembered(rd, {1, 0, 0, 8});
  EXPECT_EQ(keys.rounds, kPasses + 1);  // a poll after every pass and one at the end
  EXPECT_FALSE(rd.smp.by_pairs);       // unreadable, not passed
}

// The level of pass 2 is the one remembered after an unreadable line, also
// when the call started at another level.
TEST(GetbitsSuperEcc, UnreadableLineRemembersTheLevelOfPass2) {
  ConsoleReader rd;
  PrintedBlock b = print_block(rd, kData);
  unrepairable(b, 3);
  b.serve_to(rd);
  rd.smp.lastlevel = 10;
  rd.smp.lastxoff = -2;
  rd.smp.lastyitter = -1;
  EXPECT_EQ(read_line(rd, b.args(3)), kLineUnreadable);
  expect_remembered(rd, {1, 0, 0, 10});
}

// ESC: the pass in which it is typed completes, then the call returns 2.
TEST(GetbitsEsc, EscWaitingBeforeTheCallEndsAfterTheFirstPass) {
  ScriptedKeys keys;
  keys.at[0] = {kEsc};
  ConsoleReader rd;
  rd.con = make_test_console(nullptr, keys.source());
  const PrintedBlock b = print_block(rd, kData);
  EXPECT_EQ(read_line(rd, b.args(2)), kLineEsc);
  expect_bytes(rd, b.lines[2]);
  EXPECT_EQ(rd.smp.retry_Line, 0);
  EXPECT_EQ(rd.smp.lastch, 'a');
}

// A line two pixels above its given place needs 5 passes (see above).
LineArgs two_pixels_off(const PrintedBlock& b, int n) {
  LineArgs a = b.args(n);
  a.yl -= 2;
  a.yr -= 2;
  return a;
}

TEST(GetbitsEsc, EscDuringThePassesEndsAfterThatPass) {
  ScriptedKeys keys;
  keys.at[2] = {'x', kEsc};  // typed during pass 3
  ConsoleReader rd;
  rd.con = make_test_console(nullptr, keys.source());
  const PrintedBlock b = print_block(rd, kData);
  EXPECT_EQ(read_line(rd, two_pixels_off(b, 1)), kLineEsc);
  EXPECT_EQ(rd.smp.retry_Line, 3);
  expect_remembered(rd, {-1, 0, 0, 8});  // set by the retry step after pass 3
  EXPECT_EQ(rd.smp.lastch, 'a');
  // The next call goes on from there: pass 1 (row 2) and pass 2 (row 0) fail, pass 5 ... row 3 reads.
  EXPECT_EQ(read_line(rd, two_pixels_off(b, 1)), kLineGood);
  expect_bytes(rd, b.lines[1]);
  expect_remembered(rd, {0, 1, 0, 8});
}

TEST(GetbitsEsc, AKeyAfterEscBeforeThePollWins) {
  ScriptedKeys keys;
  keys.at[0] = {kEsc, 'x'};
  ConsoleReader rd;
  rd.con = make_test_console(nullptr, keys.source());
  const PrintedBlock b = print_block(rd, kData);
  EXPECT_EQ(read_line(rd, two_pixels_off(b, 1)), kLineGood);
  EXPECT_EQ(rd.smp.retry_Line, 4);
  EXPECT_EQ(rd.smp.lastch, 'x');
}

TEST(GetbitsEsc, EscAfterTheLastPassStillRunsTheSuperEcc) {
  ScriptedKeys keys;
  keys.at[kPasses - 1] = {kEsc};
  int retry_before_secc = -1;
  ConsoleReader rd;
  watch_secc_start(keys, rd, &retry_before_secc);
  rd.con = make_test_console(nullptr, keys.source());
  PrintedBlock b = print_block(rd, kData);
  unrepairable(b, 3);
  b.serve_to(rd);
  EXPECT_EQ(read_line(rd, b.args(3)), kLineEsc);
  EXPECT_EQ(rd.smp.retry_Line - retry_before_secc, 400);
  EXPECT_EQ(rd.smp.lastch, 'a');
}

// ESC typed during the super-ECC stage is read only by the final poll: the
// call ends by the check, the next call stops after its first pass with 2.
TEST(GetbitsEsc, EscDuringTheSuperEccIsSeenByTheNextCall) {
  ScriptedKeys keys;
  keys.at[kPasses] = {kEsc};
  ConsoleReader rd;
  rd.con = make_test_console(nullptr, keys.source());
  PrintedBlock b = print_block(rd, kData);
  unrepairable(b, 3);
  b.serve_to(rd);
  EXPECT_EQ(read_line(rd, b.args(3)), kLineUnreadable);
  EXPECT_EQ(rd.smp.lastch, kEsc);
  const int retries = rd.smp.retry_Line;
  EXPECT_EQ(read_line(rd, two_pixels_off(b, 1)), kLineEsc);
  EXPECT_EQ(rd.smp.retry_Line, retries + 1);  // one failed pass, one retry step
  EXPECT_EQ(rd.smp.lastch, 'a');
}

// Sample positions: exact-position dots, so a sample one pixel off misreads
// and the line would need a retry or an ECC stage.
struct GeometryCase {
  const char* what;
  int xl, yl, xr, yr;
  Dot dot;
};

TEST(GetbitsGeometry, CellsAreSampledExactlyWhereTheGridPutsThem) {
  const GeometryCase cases[] = {
      {"level line, rows exact", 40, 40, 704, 40, Dot::HBar},
      {"falling by 1: half steps round away from zero", 40, 40, 704, 41, Dot::HBar},
      {"falling by 3", 40, 40, 704, 43, Dot::HBar},
      {"rising by 1", 40, 60, 704, 59, Dot::HBar},
      {"rising by 3", 40, 60, 704, 57, Dot::HBar},
      {"steep fall", 40, 20, 704, 87, Dot::HBar},
      {"columns exact on the XSYNC span", 40, 40, 704, 40, Dot::VBar},
      {"columns scaled onto a narrower line", 47, 40, 540, 40, Dot::VBar},
      {"columns scaled onto a wider line", 30, 40, 730, 45, Dot::VBar},
  };
  std::array<uint8_t, 18> payload{};
  for (int i = 0; i < 18; ++i) payload[static_cast<size_t>(i)] = static_cast<uint8_t>(0xA5 ^ (i * 29));
  const print::LineBytes bytes = sealed(payload);
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.what);
    FreeLine f;
    f.xl = c.xl, f.yl = c.yl, f.xr = c.xr, f.yr = c.yr;
    // An uneven XSYNC row: odd sums make the half-way rounding matter.
    for (int k = 1; k < 83; ++k) f.xsync[static_cast<size_t>(k)] = f.xlsync + 8 * k + (k % 3 == 0 ? 1 : 0);
    ConsoleReader rd;
    print::Bitmap bm(780, 110);
    f.draw(bm, bytes, true, c.dot);
    f.serve_to(rd, bm);
    EXPECT_EQ(read_line(rd, f.args(1)), kLineGood);
    expect_bytes(rd, bytes);
    EXPECT_EQ(rd.smp.retry_Line, 0);
  }
}

// Equal XSYNC ends: the right end counts one larger, so nothing divides by 0.
// With every XSYNC mark at the left end all cells sample the line's left end.
TEST(GetbitsGeometry, EqualXsyncEndsDoNotFault) {
  ConsoleReader rd;
  print::Bitmap bm(100, 60);
  dot(bm, 30, 30, Dot::Square);
  serve(rd.store, bm);
  for (int& x : rd.xsync) x = 10;
  EXPECT_EQ(getbits(rd, rd.xsync, 30, 30, 80, 30, 10, 10, 1), kLineGood);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(rd.smp.byteline[i], 0);
  EXPECT_EQ(rd.smp.retry_Line, 0);
}

// A hostile XSYNC row whose products leave 32 bits: every sample lies far
// outside the image, which reads as ink, so the line is all marks.
TEST(GetbitsGeometry, HugeRowPositionsReadAsOutside) {
  ConsoleReader rd;
  print::Bitmap bm(64, 64);
  serve(rd.store, bm);
  for (int k = 0; k < 84; ++k) rd.xsync[k] = 1000000 + 20000 * k;
  EXPECT_EQ(getbits(rd, rd.xsync, 0, 10, 60000, 10, 0, 1, 1), kLineGood);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(rd.smp.byteline[i], 0);
}

}  // namespace
}  // namespace zorbel::test
