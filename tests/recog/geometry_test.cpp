// Contour walk, mark centres, the step down to the next mark, and the sync
// bar line fit, on small fixtures drawn in the test.
#include <array>
#include <cmath>
#include <utility>

#include "line_fit.hpp"
#include "recog_fixture.hpp"

namespace zorbel::test {
namespace {

// A 24 x 24 image with the solid 3 x 3 square (10, 10) .. (12, 12).
std::vector<std::string> square_art() {
  std::vector<std::string> art(24, std::string(24, '.'));
  for (int y = 10; y <= 12; ++y) art[static_cast<size_t>(y)].replace(10, 3, "###");
  return art;
}

TEST(Crawltable, EachRowTurnsLeftGoesStraightTurnsRightTurnsBack) {
  for (int d = 0; d < 4; ++d) {
    EXPECT_EQ(crawltable[d][0], (d + 3) % 4) << d;
    EXPECT_EQ(crawltable[d][1], d) << d;
    EXPECT_EQ(crawltable[d][2], (d + 1) % 4) << d;
    EXPECT_EQ(crawltable[d][3], (d + 2) % 4) << d;
  }
}

// Around the ink pixel (10, 10) an arm of ink can stand in each direction:
// the neighbour and the pixel beyond it. An arm's neighbour votes ink
// (4 + 2 + 2); a neighbour without an arm gets at most 2 + 1 + 1 and stays paper. With the arms of probe positions i..3 present, the walk
// must take probe position i: that pins the whole probe order of every row.
TEST(Docrawl, TakesTheFirstInkNeighbourInProbeOrder) {
  constexpr int kDx[4] = {-1, 0, 1, 0};
  constexpr int kDy[4] = {0, -1, 0, 1};
  for (int last = 0; last < 4; ++last) {
    for (int i = 0; i <= 4; ++i) {
      zp::Bitmap bm(21, 21);
      bm.set(10, 10);
      for (int k = i; k < 4; ++k) {
        const int d = crawltable[last][k];
        bm.set(10 + kDx[d], 10 + kDy[d]);
        bm.set(10 + 2 * kDx[d], 10 + 2 * kDy[d]);
      }
      LineStore st;
      zorbel::sim::store_from_bitmap(st, bm);
      int x = 10, y = 10, lc = last;
      const int r = docrawl(st, &x, &y, &lc);
      if (i == 4) {
        EXPECT_EQ(r, 1) << "last " << last;
        EXPECT_EQ(std::make_pair(x, y), std::make_pair(10, 10));
        EXPECT_EQ(lc, last);
      } else {
        const int d = crawltable[last][i];
        EXPECT_EQ(r, 0) << "last " << last << " i " << i;
        EXPECT_EQ(std::make_pair(x, y), std::make_pair(10 + kDx[d], 10 + kDy[d])) << "last " << last << " i " << i;
        EXPECT_EQ(lc, d) << "last " << last << " i " << i;
      }
    }
  }
}

TEST(Docrawl, OnTheSquareFromItsTopRightCornerGoesDown) {
  LineStore st;
  store_from_art(st, square_art());
  int x = 12, y = 10, lc = 2;  // (12, 9) and (13, 10) are paper, (12, 11) is ink
  EXPECT_EQ(docrawl(st, &x, &y, &lc), 0);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(12, 11));
  EXPECT_EQ(lc, 3);
}

TEST(Docrawl, WalksRoundTheSquareClockwise) {
  LineStore st;
  store_from_art(st, square_art());
  const std::vector<std::pair<int, int>> expected = {{12, 10}, {12, 11}, {12, 12}, {11, 12},
                                                     {10, 12}, {10, 11}, {10, 10}, {11, 10}};
  int x = 11, y = 10, lc = 2;
  for (const auto& p : expected) {
    ASSERT_EQ(docrawl(st, &x, &y, &lc), 0);
    EXPECT_EQ(std::make_pair(x, y), p);
  }
}

struct MidpointCase {
  const char* name;
  std::vector<std::string> art;
  int xhit, yhit, direction;
  int result, xmid, ymid, area;
  int warnings;  // "Warnung: Scanbild nicht sauber ..." lines
};

std::vector<std::string> blank(int w, int h) { return std::vector<std::string>(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.')); }

std::vector<std::string> x_art() {
  auto a = blank(12, 12);
  for (auto [x, y] : {std::pair{5, 5}, {4, 4}, {6, 4}, {4, 6}, {6, 6}}) a[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
  return a;
}

// A 9 x 9 ring two pixels thick; its hole (5 x 5) holds the contour centre.
std::vector<std::string> ring_art() {
  auto a = blank(16, 16);
  for (int y = 3; y <= 11; ++y)
    for (int x = 3; x <= 11; ++x)
      if (x <= 4 || x >= 10 || y <= 4 || y >= 10) a[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
  return a;
}

// A bar three lines high and `w` columns long: its contour has 2w + 2 steps.
std::vector<std::string> bar_art(int w) {
  auto a = blank(w + 10, 9);
  for (int y = 3; y <= 5; ++y) a[static_cast<size_t>(y)].replace(4, static_cast<size_t>(w), static_cast<size_t>(w), '#');
  return a;
}

const std::string kWarning = "Warnung: Scanbild nicht sauber Fehler möglich. Level schlecht.";

class Midpoint : public ::testing::TestWithParam<MidpointCase> {};

TEST_P(Midpoint, CentreAndContourLength) {
  const MidpointCase& c = GetParam();
  TestReader t;
  store_from_art(t.rd->store, c.art);
  int xm = -7, ym = -7;
  EXPECT_EQ(midpoint(*t.rd, c.xhit, c.yhit, &xm, &ym, c.direction), c.result);
  EXPECT_EQ(xm, c.xmid);
  EXPECT_EQ(ym, c.ymid);
  EXPECT_EQ(t.rd->geo.midlastarea, c.area);
  EXPECT_EQ(t.count(kWarning), c.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Marks, Midpoint,
    ::testing::Values(
        // Sums 88 and 88 over 8 positions: (88 + 4) / 8 = 11.
        MidpointCase{"square", square_art(), 11, 10, 2, 0, 11, 11, 8, 0},
        // The middle of an X votes ink (4 + 4 corners = 8), none of its four
        // neighbours does: five failed steps, the hit is the centre.
        MidpointCase{"lone_x", x_art(), 5, 5, 2, 0, 5, 5, 5, 5},
        // The contour centre (7, 7) lies in the hole: the hit is returned.
        MidpointCase{"ring", ring_art(), 7, 3, 2, 0, 7, 3, 32, 0},
        // 2 * 499 + 2 = 1000 steps still close; 2 * 500 + 2 = 1002 do not.
        MidpointCase{"contour_of_1000", bar_art(499), 100, 3, 2, 0, 253, 4, 1000, 0},
        MidpointCase{"bar_over_1000", bar_art(500), 100, 3, 2, 1, 100, 3, 1001, 0}),
    [](const auto& tp) { return std::string(tp.param.name); });

// nextdown: from inside a mark down to the next one, in a column of marks.
struct NextdownCase {
  const char* name;
  int ymax;
  bool lower_mark;     // a 5 x 5 mark centred on (8, 20) below the one at (8, 8)
  bool lower_is_long;  // the lower mark is a bar with a contour over 1000 steps
  int result, x, y, area;
};

class Nextdown : public ::testing::TestWithParam<NextdownCase> {};

TEST_P(Nextdown, StepsToTheNextMarkAboveYmax) {
  const NextdownCase& c = GetParam();
  zp::Bitmap bm(620, 40);
  ink_square(bm, 8, 8, 5);
  if (c.lower_mark) ink_square(bm, 8, 20, 5);
  if (c.lower_is_long) bm.fill(6, 18, 600, 5);
  TestReader t;
  zorbel::sim::store_from_bitmap(t.rd->store, bm);
  t.rd->geo.midlastarea = 37;  // left by an earlier measurement
  int x = 8, y = 8, area = -1;
  EXPECT_EQ(nextdown(*t.rd, &x, &y, c.ymax, &area), c.result);
  EXPECT_EQ(x, c.x);
  EXPECT_EQ(y, c.y);
  EXPECT_EQ(area, c.area);
}

INSTANTIATE_TEST_SUITE_P(
    Column, Nextdown,
    ::testing::Values(
        NextdownCase{"next_mark", 39, true, false, 0, 8, 20, 16},
        // The next mark begins on ymax: not searched. (x, y) stay, and the area
        // is whatever the last measurement left.
        NextdownCase{"mark_at_ymax", 18, true, false, 0, 8, 8, 37},
        NextdownCase{"no_ink_below", 39, false, false, 0, 8, 8, 37},
        // Hit on the bar's top edge; the walk fails and the area is not written.
        NextdownCase{"contour_too_long", 39, false, true, 1, 8, 18, -1}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- gerade --------------------------------------------------------------
//
// A box with a top edge (rows 3..5, so ymin = 5) across x 0..99 and the
// bar drawn per column below it; ymax = 60. Sampled columns: dx = 90,
// x = 15, 17, ... < 75 (30 columns).
constexpr int kXmin = 0, kXmax = 90, kYmin = 5, kYmax = 60;

zp::Bitmap gerade_box() {
  zp::Bitmap bm(100, 70);
  bm.fill(0, 3, 100, 3);
  return bm;
}

struct Fit {
  double valc0, valc1;
};

// Least squares through (x, y) pairs, the way the reader sums them.
Fit lsq(const std::vector<std::pair<int, double>>& s) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (auto [x, y] : s) {
    n += 1;
    sx += x;
    sy += y;
    sxx += double(x) * x;
    sxy += x * y;
  }
  const double div = n * sxx - sx * sx;
  return {(sy * sxx - sx * sxy) / div, (n * sxy - sx * sy) / div};
}

TEST(Gerade, ALevelRunAt40AndAHalfFitsExactly) {
  zp::Bitmap bm = gerade_box();
  bm.fill(0, 40, 100, 2);  // rows 40 and 41: ymitte 40.5 everywhere
  TestReader t;
  zorbel::sim::store_from_bitmap(t.rd->store, bm);
  EXPECT_EQ(gerade(*t.rd, kXmin, kXmax, kYmin, kYmax), 0);
  EXPECT_EQ(t.rd->geo.valc0, 40.5);
  EXPECT_EQ(t.rd->geo.valc1, 0.0);
  // interpol gives 41 everywhere: every residual is 0.5, and all pass 4 * 0.25.
  EXPECT_EQ(interpol(t.rd->geo, 15), 41);
  EXPECT_EQ(interpol(t.rd->geo, 73), 41);
}

TEST(Gerade, NeedsMoreThanTenSampledColumns) {
  for (int columns : {10, 11}) {
    zp::Bitmap bm = gerade_box();
    bm.fill(15, 30, 2 * columns - 1, 3);  // covers sampled columns 15, 17, ..., 15 + 2(columns - 1)
    TestReader t;
    zorbel::sim::store_from_bitmap(t.rd->store, bm);
    t.rd->geo.valc0 = 123.0;
    t.rd->geo.valc1 = -4.0;
    const int r = gerade(*t.rd, kXmin, kXmax, kYmin, kYmax);
    if (columns == 10) {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(t.rd->geo.valc0, 123.0);
      EXPECT_EQ(t.rd->geo.valc1, -4.0);
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_DOUBLE_EQ(t.rd->geo.valc0, 31.0);
      EXPECT_EQ(t.rd->geo.valc1, 0.0);
    }
  }
}

// The run's ink, and the paper after it, must begin more than 10 lines above
// ymax: a bar in rows r..r+2 samples only while r + 3 < ymax - 10.
TEST(Gerade, TheRunMustEndMoreThanTenLinesAboveYmax) {
  for (int row : {46, 47}) {
    zp::Bitmap bm = gerade_box();
    bm.fill(0, row, 100, 3);
    TestReader t;
    zorbel::sim::store_from_bitmap(t.rd->store, bm);
    EXPECT_EQ(gerade(*t.rd, kXmin, kXmax, kYmin, kYmax), row == 46 ? 0 : 1) << row;
  }
}

TEST(Gerade, ASkewedRunLosesItsOutliersAndFitsTheCleanSamples) {
  zp::Bitmap bm = gerade_box();
  std::vector<std::pair<int, double>> clean;
  for (int x = 0; x < 100; ++x) bm.fill(x, 25 + x / 8, 1, 3);
  const std::vector<int> outliers = {21, 41, 61};  // sampled columns with a blot above the bar
  for (int x = kXmin + (kXmax - kXmin) / 6; x < kXmax - (kXmax - kXmin) / 6; x += 2) {
    bool out = false;
    for (int o : outliers) out |= o == x;
    if (out)
      bm.fill(x, 12, 2, 3);  // rows 12..14, two columns wide: it samples at 13
    else
      clean.push_back({x, 25 + x / 8 + 1.0});
  }
  TestReader t;
  zorbel::sim::store_from_bitmap(t.rd->store, bm);
  ASSERT_EQ(gerade(*t.rd, kXmin, kXmax, kYmin, kYmax), 0);
  const Fit want = lsq(clean);
  EXPECT_NEAR(t.rd->geo.valc0, want.valc0, 1e-9);
  EXPECT_NEAR(t.rd->geo.valc1, want.valc1, 1e-12);
  EXPECT_NEAR(t.rd->geo.valc1, 0.125, 0.01);
}

// All samples in one column cannot come from the image (sampled columns
// differ), so the degenerate system is exercised on the fit itself.
TEST(LineFit, DegenerateSystemGivesTheMeanLevel) {
  fitting::Sums s;
  for (int i = 0; i < 11; ++i) s.add({50, 20.0 + i});
  Geometry geo{0, 9.0, 9.0};
  EXPECT_EQ(fitting::fit(s, geo), 1);
  EXPECT_EQ(geo.valc0, 25.0);
  EXPECT_EQ(geo.valc1, 0.0);

  fitting::Sums few;
  for (int i = 0; i < 10; ++i) few.add({2 * i, 1.0});
  Geometry kept{0, 9.0, 8.0};
  EXPECT_EQ(fitting::fit(few, kept), 1);
  EXPECT_EQ(kept.valc0, 9.0);
  EXPECT_EQ(kept.valc1, 8.0);
}

TEST(Interpol, AddsAHalfAndTruncatesTowardZero) {
  const std::array<std::pair<double, int>, 7> cases = {
      {{-0.7, 0}, {-0.5, 0}, {-1.5, -1}, {-1.6, -1}, {40.5, 41}, {2.49, 2}, {0.0, 0}}};
  for (auto [v, want] : cases) EXPECT_EQ(interpol(Geometry{0, v, 0.0}, 1234), want) << v;
  EXPECT_EQ(interpol(Geometry{0, 10.0, 0.25}, 6), 12);   // 11.5 rounds up
  EXPECT_EQ(interpol(Geometry{0, 10.0, -0.25}, 6), 9);  // 8.5 rounds up
}

}  // namespace
}  // namespace zorbel::test
