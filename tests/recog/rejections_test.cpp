// Every way location gives up on what it met, each provoked by a deliberate
// change of a printed block (or, where a printed block cannot be that small,
// a frame drawn in the test): the status text, the result and *yoff.
#include <random>

#include "locate_steps.hpp"
#include "recog_fixture.hpp"

namespace zorbel::test {
namespace {

constexpr const char* kR1 = "keine Datenfelder mehr in diesem Bildabschnitt";
constexpr const char* kR2Box = "MELDUNG: FEHLER: Punkte zu klein, bitte neu Scannen, besserer LEVEL nötig";
constexpr const char* kR2 = "Scanbild nicht ok, ignoriert";
constexpr const char* kR3 = "Der gefundene Block scheint ein Bildrand zu sein, ignoriert";
constexpr const char* kR4 = "Der gefundene Block ist zu klein, ignoriert";
constexpr const char* kR5 = "kein gueltiger Block";
constexpr const char* kR6 = "Synchronbalken nicht ok, Block ignoriert";
constexpr const char* kR7 = "Block nicht ok, mittlere Synchronmarken fehlerhaft, ignoriert";
constexpr const char* kR8 = "linke Marke suspekt, Fehler";
constexpr const char* kR9 = "rechte Marke suspekt, Fehler";
constexpr const char* kR10 = "Block zu schmal, ignoriert";
constexpr const char* kR11 = "Zuviele Reperaturen am XSYNC, Block nicht ok, ignoriert";
constexpr const char* kBothUpper = "Linke und rechte Synchronmarke gefunden";
constexpr const char* kXsyncSuspect = "XSYNC suspekt, ich repariere.";
constexpr const char* kXsyncFailed = "XSYNC nicht ok, wird repariert";

struct Outcome {
  TestReader t;
  int result = 0;
  int xoff = 0;
  int yoff = 0;
  Located loc;
};

Outcome run_locate(const zp::Bitmap& bm, int xoff, int yoff) {
  Outcome o;
  zorbel::sim::store_from_bitmap(o.t.rd->store, bm);
  o.xoff = xoff;
  o.yoff = yoff;
  o.result = locate(*o.t.rd, &o.xoff, &o.yoff, &o.loc);
  return o;
}

// The rejection's text stands in the status row and ends the transcript.
void expect_rejected(const Outcome& o, const char* text, int result, int yoff, int xoff) {
  EXPECT_EQ(o.result, result);
  EXPECT_EQ(o.yoff, yoff);
  EXPECT_EQ(o.xoff, xoff) << "*xoff is never changed";
  EXPECT_EQ(o.t.status(), text);
  const auto lines = o.t.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), text);
}

PrintedBlock standard_block() { return printed_block(zp::layout_for_pitch(11)); }
int probe_x(const zp::Placed& p) { return p.left + p.width / 2; }

// --- R1: nothing below -------------------------------------------------

TEST(R1, NoInkBelowTheStartLine) {
  const PrintedBlock b = standard_block();
  const int x = probe_x(b.pl);
  const Outcome o = run_locate(b.page, x, b.pl.top + b.pl.height + 2);
  expect_rejected(o, kR1, kNothingHere, b.page.height, x);
  EXPECT_EQ(o.t.lines().size(), 1u) << "no block was announced";
}

// A bar across the image whose last line is `last`: the run must end above
// picturey - 10. A run that ends higher is a hit; its walk leaves the image
// sideways, so the box reaches past it (R4).
TEST(R1, TheRunMustEndMoreThanTenLinesAboveTheLastLine) {
  for (int last : {89, 88}) {
    zp::Bitmap bm(300, 100);
    bm.fill(0, 80, 300, last - 80 + 1);
    const Outcome o = run_locate(bm, 150, 1);
    if (last == 89) {
      expect_rejected(o, kR1, kNothingHere, 100, 150);
    } else {
      EXPECT_EQ(o.loc.yhit, 89);
      EXPECT_EQ(o.t.lines().front(), "Block bei x=150, y=89");
      EXPECT_LT(o.loc.xmin, 0);
      expect_rejected(o, kR4, kNothingHere, o.loc.ymax + 2, 150);
    }
  }
}

TEST(Probe, AStartLineInsideTheTopEdgeCrossesTheRestOfIt) {
  const PrintedBlock b = standard_block();
  const int x = probe_x(b.pl);
  const Outcome o = run_locate(b.page, x, b.pl.top + 5);
  ASSERT_EQ(o.result, kLocated);
  EXPECT_EQ(o.loc.xhit, x);
  EXPECT_EQ(o.loc.yhit, b.pl.ymin + 1);
  EXPECT_EQ(o.t.lines().front(), "Block bei x=" + std::to_string(x) + ", y=" + std::to_string(b.pl.ymin + 1));
}

// --- R2: a lone dot ------------------------------------------------------

// The middle of an X of five pixels votes ink, none of its neighbours does:
// the frame walk cannot take a single step.
TEST(R2, ALoneDotAboveTheBlockMakesTheScanUnusable) {
  PrintedBlock b = standard_block();
  const int x = probe_x(b.pl);
  for (auto [dx, dy] : {std::pair{0, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}}) b.page.set(x + dx, 40 + dy);
  const Outcome o = run_locate(b.page, x, 1);
  expect_rejected(o, kR2, kScanUnusable, b.page.height, x);
  const auto lines = o.t.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Block bei x=" + std::to_string(x) + ", y=41");
  EXPECT_EQ(lines[1], kR2Box);
  EXPECT_EQ(lines[2], kR2);
}

// --- R3: a page border ---------------------------------------------------

// A dark page edge from the top of the image down the left margin, with a
// ledge reaching over the probe column: the walk under the ledge climbs the
// edge out of the image. The search then goes on 10 lines below the hit and
// finds the block.
TEST(R3, APageEdgeReachingTheTopOfTheImage) {
  PrintedBlock b = standard_block();
  const int x = probe_x(b.pl);
  b.page.fill(10, 0, 20, 60);
  b.page.fill(10, 20, x + 50, 10);
  Outcome o = run_locate(b.page, x, 1);
  EXPECT_EQ(o.loc.yhit, 30);
  EXPECT_LT(o.loc.ymin, 0);
  expect_rejected(o, kR3, kNothingHere, 40, x);

  Located again;
  ASSERT_EQ(locate(*o.t.rd, &o.xoff, &o.yoff, &again), kLocated);
  EXPECT_EQ(again.xmin, b.pl.xmin);
  EXPECT_EQ(again.ymin, b.pl.ymin);
}

// A frame is taken for a border when its contour rises more than 100 lines
// above the hit. A stalactite hanging from the top edge into a block with a
// tall gap above the sync bar moves the hit down by its length.
TEST(R3, AFrameRisingMoreThan100LinesAboveTheHit) {
  zp::PrintLayout lay = zp::layout_for_pitch(11);
  lay.gap_top = 120;
  for (int len : {99, 100}) {
    PrintedBlock b = printed_block(lay);
    const int x = probe_x(b.pl);
    b.page.fill(x - 1, b.pl.ymin + 1, 3, len);
    const Outcome o = run_locate(b.page, x, 1);
    EXPECT_EQ(o.loc.yhit, b.pl.ymin + len + 1) << len;
    if (len == 100) {
      expect_rejected(o, kR3, kNothingHere, o.loc.yhit + 10, x);
    } else {
      EXPECT_EQ(o.result, kLocated) << "exactly 100 lines above the hit passes";
      EXPECT_EQ(o.loc.ymin, o.loc.yhit - 100);
    }
  }
}

// --- R4: too small, or a walk without end ---------------------------------

struct FrameCase {
  int inner_w;  // xmax - xmin of the walk's box
  int inner_h;  // ymax - ymin
  const char* text;
};

// An empty frame four pixels thick: the walk runs along its innermost pixels.
TEST(R4, FrameBoxesAtTheSizeLimits) {
  const FrameCase cases[] = {{199, 40, kR4}, {200, 40, kR5}, {250, 9, kR4}, {250, 10, kR5}};
  for (const FrameCase& c : cases) {
    zp::Bitmap bm(400, 120);
    const int left = 50, top = 30, w = c.inner_w + 7, h = c.inner_h + 7;
    bm.fill(left, top, w, 4);
    bm.fill(left, top + h - 4, w, 4);
    bm.fill(left, top, 4, h);
    bm.fill(left + w - 4, top, 4, h);
    const Outcome o = run_locate(bm, left + w / 2, 1);
    EXPECT_EQ(o.loc.xmax - o.loc.xmin, c.inner_w);
    EXPECT_EQ(o.loc.ymax - o.loc.ymin, c.inner_h);
    expect_rejected(o, c.text, kNothingHere, c.text == kR4 ? o.loc.ymax + 2 : o.loc.ymax, left + w / 2);
  }
}

// A serpentine 150 pixels wide: one connected region whose contour runs
// some 75,000 steps. The walk goes all the way round and rejects the box.
TEST(R4, ASerpentineWithAVeryLongContourEnds) {
  zp::Bitmap bm(400, 1100);
  const int walls = 251;
  for (int k = 0; k < walls; ++k) {
    bm.fill(100, 50 + 4 * k, 150, 2);
    if (k + 1 < walls) bm.fill(k % 2 ? 100 : 248, 50 + 4 * k, 2, 6);
  }
  const Outcome o = run_locate(bm, 175, 1);
  EXPECT_EQ(o.loc.ymin, 50);
  EXPECT_EQ(o.loc.ymax, 50 + 4 * (walls - 1) + 1);
  expect_rejected(o, kR4, kNothingHere, o.loc.ymax + 2, 175);
}

// The step bound itself: a walk that exceeds it is rejected as too small,
// with the box it had reached.
TEST(R4, AWalkOverItsStepBoundIsRejected) {
  const PrintedBlock b = standard_block();
  TestReader t;
  zorbel::sim::store_from_bitmap(t.rd->store, b.page);
  EXPECT_EQ(locating::walk_limit(t.rd->store), 4 * int64_t{b.page.width + 2} * (b.page.height + 2));
  int yoff = 1;
  Located loc;
  ASSERT_EQ(locating::probe_column(*t.rd, probe_x(b.pl), &yoff, &loc), kLocated);
  EXPECT_EQ(locating::walk_frame(*t.rd, 1, &yoff, &loc, 50), kNothingHere);
  // 50 steps left along the inside of the top edge.
  EXPECT_EQ(loc.xmin, probe_x(b.pl) - 50);
  EXPECT_EQ(loc.ymax, b.pl.ymin);
  EXPECT_EQ(yoff, b.pl.ymin + 2);
  EXPECT_EQ(t.status(), kR4);
}

// --- R5 .. R9: sync bar and upper marks ------------------------------------

TEST(R5, AFrameWithNothingInside) {
  PrintedBlock b = standard_block();
  const zp::Placed& p = b.pl;
  b.page.fill(p.xmin + 1, p.ymin + 1, p.xmax - p.xmin - 1, p.bottom_middle - p.ymin - 1, 0);
  const Outcome o = run_locate(b.page, probe_x(p), 1);
  expect_rejected(o, kR5, kNothingHere, p.ymax, probe_x(p));
  EXPECT_EQ(o.t.count("Suche im Block nach Synchronfeldern bitte warten"), 1);
}

struct DamageCase {
  const char* name;
  void (*damage)(PrintedBlock&);
  const char* text;  // nullptr: located
  bool both_upper_found;
};

int xmittel(const zp::Placed& p) { return (p.xmin + p.xmax) / 2; }

class UpperMarks : public ::testing::TestWithParam<DamageCase> {};

TEST_P(UpperMarks, Rejection) {
  const DamageCase& c = GetParam();
  PrintedBlock b = standard_block();
  c.damage(b);
  const Outcome o = run_locate(b.page, probe_x(b.pl), 1);
  if (c.text == nullptr) {
    EXPECT_EQ(o.result, kLocated);
    EXPECT_EQ(o.loc.xerrcnt, 0);
  } else {
    expect_rejected(o, c.text, kNothingHere, b.pl.ymax, probe_x(b.pl));
  }
  EXPECT_EQ(o.t.count(kBothUpper), c.both_upper_found ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, UpperMarks,
    ::testing::Values(
        // Half of the block's inside erased, the upper mark and the bar with it:
        // the line is fitted on the other half, and the scan finds no mark.
        DamageCase{"left_half_empty",
                   [](PrintedBlock& b) {
                     b.page.fill(b.pl.xmin + 1, b.pl.ymin + 1, xmittel(b.pl) - b.pl.xmin, b.pl.bottom_middle - b.pl.ymin - 1, 0);
                   },
                   kR6, false},
        DamageCase{"right_half_empty",
                   [](PrintedBlock& b) {
                     b.page.fill(xmittel(b.pl), b.pl.ymin + 1, b.pl.xmax - xmittel(b.pl), b.pl.bottom_middle - b.pl.ymin - 1, 0);
                   },
                   kR6, false},
        // The gap between an upper mark and the bar filled: the mark's contour
        // is the bar's, far over 1000 steps.
        DamageCase{"left_mark_merged_into_bar",
                   [](PrintedBlock& b) { b.page.fill(b.pl.xleftup, b.pl.yleftup - 1, 20, 3); }, kR7, false},
        DamageCase{"right_mark_merged_into_bar",
                   [](PrintedBlock& b) { b.page.fill(b.pl.xrightup - 19, b.pl.yrightup - 1, 20, 3); }, kR7, false},
        // A 5 x 5 mark has a contour of 16 steps; 9 x 9 has 32 (twice: passes),
        // 10 x 10 has 36.
        DamageCase{"left_mark_twice", [](PrintedBlock& b) { ink_square(b.page, b.pl.xleftup, b.pl.yleftup, 9); },
                   nullptr, true},
        DamageCase{"left_mark_over_twice",
                   [](PrintedBlock& b) { ink_square(b.page, b.pl.xleftup, b.pl.yleftup, 10); }, kR8, true},
        DamageCase{"right_mark_twice", [](PrintedBlock& b) { ink_square(b.page, b.pl.xrightup, b.pl.yrightup, 9); },
                   nullptr, true},
        DamageCase{"right_mark_over_twice",
                   [](PrintedBlock& b) { ink_square(b.page, b.pl.xrightup, b.pl.yrightup, 10); }, kR9, true}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- Main marks ------------------------------------------------------------

constexpr const char* kLeftFailed = "Linke Hauptsynchronmarke Fehler, wird repariert";
constexpr const char* kLeftSuspect = "Linke Hauptsynchronmarke suspekt, wird repariert.";
constexpr const char* kRightFailed = "Rechte Hauptsynchronmarke Fehler, wird repariert";
constexpr const char* kRightSuspect = "Rechte Hauptsynchronmarke suspekt, wird repariert.";

// An 11 x 11 blot over a main mark has a contour of 40 > 2 x 16: suspect. A
// main mark joined to the frame's side has the frame's contour: failed.
void blot_left(PrintedBlock& b) { ink_square(b.page, b.pl.xl, b.pl.yl, 11); }
void blot_right(PrintedBlock& b) { ink_square(b.page, b.pl.xr, b.pl.yr, 11); }
void join_left(PrintedBlock& b) { b.page.fill(b.pl.xmin, b.pl.yl - 1, b.pl.xl - b.pl.xmin, 3); }
void join_right(PrintedBlock& b) { b.page.fill(b.pl.xr, b.pl.yr - 1, b.pl.xmax - b.pl.xr + 1, 3); }

struct MainCase {
  const char* name;
  void (*damage)(PrintedBlock&);
  int lefterr, righterr;
  std::vector<const char*> texts;
  int xerrcnt;  // a blotted or joined right main mark is also the row's last XSYNC mark
  const char* xsync_text = nullptr;  // the text of that repair
};

class MainMarks : public ::testing::TestWithParam<MainCase> {};

// With the pitch of 11, every repair puts the main marks back where they were printed.
TEST_P(MainMarks, RepairedFromTheOtherSideOrTheNominalPitch) {
  const MainCase& c = GetParam();
  PrintedBlock b = standard_block();
  if (c.damage) c.damage(b);
  const Outcome o = run_locate(b.page, probe_x(b.pl), 1);
  ASSERT_EQ(o.result, kLocated);
  const Located& l = o.loc;
  EXPECT_EQ(l.lefterr, c.lefterr);
  EXPECT_EQ(l.righterr, c.righterr);
  for (const char* text : c.texts) EXPECT_EQ(o.t.count(text), 1) << text;
  EXPECT_EQ(o.t.count(kLeftFailed) + o.t.count(kLeftSuspect) + o.t.count(kRightFailed) + o.t.count(kRightSuspect),
            static_cast<int>(c.texts.size()));
  EXPECT_EQ(std::make_pair(l.xl, l.yl), std::make_pair(b.pl.xl, b.pl.yl));
  EXPECT_EQ(std::make_pair(l.xr, l.yr), std::make_pair(b.pl.xr, b.pl.yr));
  EXPECT_EQ(l.xlsync, l.xl);
  EXPECT_EQ(l.xrsync, l.xr);
  EXPECT_EQ(l.xerrcnt, c.xerrcnt);
  if (c.xsync_text) {
    EXPECT_EQ(o.t.count(c.xsync_text), c.xerrcnt);
  }
  for (int k = 0; k < format::kXsyncCount; ++k) EXPECT_NEAR(o.loc.xsync[k], b.pl.xsync[static_cast<size_t>(k)], 1) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, MainMarks,
    ::testing::Values(MainCase{"both_found", nullptr, 0, 0, {}, 0},
                      MainCase{"left_suspect", blot_left, 1, 0, {kLeftSuspect}, 0},
                      MainCase{"left_failed", join_left, 1, 0, {kLeftFailed}, 0},
                      MainCase{"right_suspect", blot_right, 0, 1, {kRightSuspect}, 1, kXsyncSuspect},
                      MainCase{"right_failed", join_right, 0, 1, {kRightFailed}, 1, kXsyncFailed},
                      MainCase{"both_suspect", [](PrintedBlock& b) { blot_left(b), blot_right(b); }, 1, 1,
                               {kLeftSuspect, kRightSuspect}, 1, kXsyncSuspect},
                      MainCase{"both_failed", [](PrintedBlock& b) { join_left(b), join_right(b); }, 1, 1,
                               {kLeftFailed, kRightFailed}, 1, kXsyncFailed}),
    [](const auto& tp) { return std::string(tp.param.name); });

// With both main marks unusable the pitch is taken as 11 lines, whatever was printed.
TEST(MainMarks, BothUnusableTakeElevenLinesAtAnyPitch) {
  PrintedBlock b = printed_block(zp::layout_for_pitch(14));
  ink_square(b.page, b.pl.xl, b.pl.yl, 15);
  ink_square(b.page, b.pl.xr, b.pl.yr, 15);
  const Outcome o = run_locate(b.page, probe_x(b.pl), 1);
  EXPECT_EQ(o.loc.lefterr, 1);
  EXPECT_EQ(o.loc.righterr, 1);
  EXPECT_EQ(std::make_pair(o.loc.xl, o.loc.yl), std::make_pair(o.loc.xleftup, o.loc.yleftup + 11));
  EXPECT_EQ(std::make_pair(o.loc.xr, o.loc.yr), std::make_pair(o.loc.xrightup, o.loc.yrightup + 11));
  // Three lines above the row's centre the scan still meets its marks, and
  // each measurement brings y back onto the row.
  ASSERT_EQ(o.result, kLocated);
  for (int k = 0; k < format::kXsyncCount; ++k) EXPECT_NEAR(o.loc.xsync[k], b.pl.xsync[static_cast<size_t>(k)], 1) << k;
}

// --- R10: main marks too close ---------------------------------------------

// A small block drawn here: frame 300 x 120 (inner box 25..314 x 15..124), a
// sync bar on line 30 between upper marks at x = 50 and 50 + span, and one
// mark pitch (10) below them an XSYNC row of marks every 10 columns ending in
// the right main mark.
zp::Bitmap small_block(int span) {
  zp::Bitmap bm(400, 150);
  bm.fill(20, 10, 300, 6);
  bm.fill(20, 124, 300, 6);
  bm.fill(20, 10, 6, 120);
  bm.fill(314, 10, 6, 120);
  const int xa = 50, xb = 50 + span;
  bm.fill(xa + 8, 29, xb - xa - 16, 3);
  ink_square(bm, xa, 30, 5);
  ink_square(bm, xb, 30, 5);
  for (int x = xa; x < xb - 5; x += 10) ink_square(bm, x, 40, 5);
  ink_square(bm, xb, 40, 5);
  return bm;
}

TEST(R10, MainMarksLessThan200Apart) {
  const Outcome o = run_locate(small_block(199), 170, 1);
  EXPECT_EQ(o.loc.xr - o.loc.xl, 199);
  expect_rejected(o, kR10, kNothingHere, 124, 170);
}

TEST(R10, MainMarks200ApartPassAndTheRowEndsAtTheFrame) {
  const Outcome o = run_locate(small_block(200), 170, 1);
  ASSERT_EQ(o.result, kLocated);
  EXPECT_EQ(o.loc.xr - o.loc.xl, 200);
  EXPECT_EQ(o.loc.xerrcnt, 0);
  // 21 marks, then the scan reaches xmax and every later entry holds it.
  for (int k = 0; k <= 20; ++k) EXPECT_EQ(o.loc.xsync[k], 50 + 10 * k) << k;
  for (int k = 21; k < format::kXsyncCount; ++k) EXPECT_EQ(o.loc.xsync[k], o.loc.xmax) << k;
}

// --- R11: XSYNC repairs ----------------------------------------------------

// Every erased mark k: the scan meets mark k + 1 two spacings on, which is too
// far; the position is put one spacing on, where mark k was.
TEST(R11, EighteenRepairsPassTheNineteenthRejectsAtOnce) {
  for (int erased : {18, 19, 25}) {
    PrintedBlock b = standard_block();
    for (int i = 0; i < erased; ++i) erase_square(b.page, b.pl.xsync[static_cast<size_t>(2 + 2 * i)], b.pl.yl, b.lay.mark + 2);
    const Outcome o = run_locate(b.page, probe_x(b.pl), 1);
    if (erased == 18) {
      ASSERT_EQ(o.result, kLocated);
      EXPECT_EQ(o.loc.xerrcnt, 18);
      EXPECT_EQ(o.t.count(kXsyncSuspect), 18);
      for (int k = 0; k < format::kXsyncCount; ++k)
        EXPECT_NEAR(o.loc.xsync[k], b.pl.xsync[static_cast<size_t>(k)], 1) << k;
    } else {
      EXPECT_EQ(o.loc.xerrcnt, 19) << erased;
      EXPECT_EQ(o.t.count(kXsyncSuspect), 19) << erased;
      expect_rejected(o, kR11, kNothingHere, b.pl.ymax, probe_x(b.pl));
    }
  }
}

// Without ink below the upper-left mark, the left main mark stays on it: the
// pitch is 0, every XSYNC mark fails the step check and R11 follows.
TEST(R11, NoLeftMarkColumnGivesPitchZero) {
  PrintedBlock b = standard_block();
  b.page.fill(b.pl.xl - 4, b.pl.yl - 4, 9, b.pl.ymax - b.pl.yl + 4, 0);
  const Outcome o = run_locate(b.page, probe_x(b.pl), 1);
  EXPECT_EQ(o.loc.lefterr, 0);
  EXPECT_EQ(std::make_pair(o.loc.xl, o.loc.yl), std::make_pair(o.loc.xleftup, o.loc.yleftup));
  expect_rejected(o, kR11, kNothingHere, b.pl.ymax, probe_x(b.pl));
}

// An erased main mark alone is not repaired: the step down finds the first
// line mark below it, one pitch further, and takes it for the main mark. The
// XSYNC row is then sought along the first data line, and fails.
TEST(MainMarks, AnErasedMainMarkGivesWayToTheLineMarkBelow) {
  for (bool both : {false, true}) {
    PrintedBlock b = standard_block();
    erase_square(b.page, b.pl.xl, b.pl.yl, b.lay.mark + 2);
    if (both) erase_square(b.page, b.pl.xr, b.pl.yr, b.lay.mark + 2);
    const Outcome o = run_locate(b.page, probe_x(b.pl), 1);
    EXPECT_EQ(o.loc.lefterr, 0);
    EXPECT_EQ(o.loc.righterr, 0);
    EXPECT_EQ(o.loc.yl, b.pl.yl + b.lay.pitch);
    EXPECT_EQ(o.loc.yr, b.pl.yr + (both ? b.lay.pitch : 0));
    EXPECT_EQ(o.t.count(kLeftFailed) + o.t.count(kLeftSuspect) + o.t.count(kRightFailed) + o.t.count(kRightSuspect), 0);
    expect_rejected(o, kR11, kNothingHere, b.pl.ymax, probe_x(b.pl));
  }
}

// A dot just right of an XSYNC mark (pitch 14: the step must exceed a quarter
// of two spacings, 29 / 4 = 7 columns) is too close: the position is put one
// spacing on, onto the next mark, and the row goes on from there.
TEST(XsyncRow, AMarkTooCloseIsRepairedOneSpacingOn) {
  PrintedBlock b = printed_block(zp::layout_for_pitch(14));
  const int k = 30;
  b.page.fill(b.pl.xsync[k] + 5, b.pl.yl - 1, 3, 3);
  const Outcome o = run_locate(b.page, probe_x(b.pl), 1);
  ASSERT_EQ(o.result, kLocated);
  EXPECT_EQ(o.loc.xerrcnt, 1);
  EXPECT_EQ(o.t.count("XSYNC suspekt, ich repariere!"), 1);
  for (int i = 0; i < format::kXsyncCount; ++i) EXPECT_NEAR(o.loc.xsync[i], b.pl.xsync[static_cast<size_t>(i)], 1) << i;
}

// --- Nothing to find ---------------------------------------------------------

TEST(NothingHere, ABlankPage) {
  TestReader t;
  zorbel::sim::store_from_bitmap(t.rd->store, zp::Bitmap(1200, 900));
  EXPECT_TRUE(search_page(*t.rd).empty());
  // Every probe of every column is turned away as blank; the other lines are
  // the column search's own ("neue Block-Suche", "Suche in Spalte ...").
  int probes = 0;
  for (const std::string& l : t.lines()) {
    if (l == "neue Block-Suche" || l.rfind("Suche in Spalte ", 0) == 0) continue;
    EXPECT_EQ(l, kR1);
    ++probes;
  }
  EXPECT_GT(probes, 0);
}

TEST(NothingHere, PagesOfRandomNoise) {
  for (double density : {0.05, 0.3, 0.5, 0.7}) {
    zp::Bitmap bm(1200, 900);
    std::mt19937 rng(7);
    std::bernoulli_distribution ink(density);
    for (int y = 0; y < bm.height; ++y)
      for (int x = 0; x < bm.width; ++x) bm.set(x, y, ink(rng));
    TestReader t;
    zorbel::sim::store_from_bitmap(t.rd->store, bm);
    EXPECT_TRUE(search_page(*t.rd).empty()) << density;
  }
}

}  // namespace
}  // namespace zorbel::test
