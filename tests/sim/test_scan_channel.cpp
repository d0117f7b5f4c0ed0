// The scan-channel simulator: each effect on a small page drawn in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "zorbel/sim.hpp"

namespace zorbel::sim {
namespace {

// Rows of '#' (ink) and '.' (paper).
Bitmap draw(const std::vector<std::string>& rows) {
  Bitmap bm(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < bm.height; ++y)
    for (int x = 0; x < bm.width; ++x) bm.set(x, y, rows[y][x] == '#');
  return bm;
}

std::string show(const Bitmap& bm) {
  std::string s;
  for (int y = 0; y < bm.height; ++y) {
    for (int x = 0; x < bm.width; ++x) s += bm.get(x, y) ? '#' : '.';
    s += '\n';
  }
  return s;
}

long ink(const Bitmap& bm) { return bm.ink(); }

Bitmap noise(int w, int h, uint32_t seed) {
  Bitmap bm(w, h);
  uint32_t s = seed;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bm.set(x, y, ((s = s * 1664525u + 1013904223u) >> 20) & 1);
  return bm;
}

TEST(ScanChannel, DefaultChannelIsTheIdentity) {
  const Bitmap clean = noise(97, 41, 3);
  const Bitmap scan = simulate(clean, ScanChannel{});
  EXPECT_EQ(scan.width, clean.width);
  EXPECT_EQ(scan.height, clean.height);
  EXPECT_TRUE(scan == clean);
}

// A bar from the page centre to the right edge; rotation turns it about the centre.
struct Turn {
  double deg;
  int x, y, w, h;  // where the bar must lie afterwards
};

class ScanRotation : public ::testing::TestWithParam<Turn> {};

TEST_P(ScanRotation, TurnsABarAboutThePageCentre) {
  const Turn t = GetParam();
  Bitmap clean(41, 41);
  clean.fill(20, 19, 16, 3);  // x 20..35, y 19..21; the centre pixel is (20, 20)
  ScanChannel ch;
  ch.rotate_deg = t.deg;
  Bitmap want(41, 41);
  want.fill(t.x, t.y, t.w, t.h);
  EXPECT_EQ(show(simulate(clean, ch)), show(want));
}

INSTANTIATE_TEST_SUITE_P(QuarterTurns, ScanRotation,
                         ::testing::Values(Turn{90, 19, 20, 3, 16},     // clockwise on screen: points down
                                           Turn{-90, 19, 5, 3, 16},     // counter-clockwise: points up
                                           Turn{180, 5, 19, 16, 3},     // points left
                                           Turn{360, 20, 19, 16, 3}));  // back where it was

TEST(ScanChannel, SmallRotationMovesTheFarEndByTheSine) {
  Bitmap clean(201, 101);
  clean.fill(100, 50, 90, 1);  // a thin bar from the centre pixel to x = 189
  ScanChannel ch;
  ch.rotate_deg = 2.0;
  ch.threshold = 0.25;  // keep the thin bar where it straddles two rows
  const Bitmap scan = simulate(clean, ch);
  // The far end lies sin(2 deg) * 89 = 3.1 rows below the centre row.
  int lowest = -1;
  for (int y = 0; y < scan.height; ++y)
    if (scan.get(188, y)) lowest = y;
  EXPECT_GE(lowest, 53);
  EXPECT_LE(lowest, 54);
  EXPECT_EQ(scan.get(100, 50), 1);
}

struct Resample {
  double scale, stretch_x, stretch_y;
  int w, h;  // expected size of the scan of a 40 x 30 page
};

class ScanResample : public ::testing::TestWithParam<Resample> {};

TEST_P(ScanResample, EachScanPixelIsTheInkItCovers) {
  const Resample r = GetParam();
  // A page of 2 x 2 cells of random ink: under every scaling of the table each
  // scan pixel lies wholly inside one cell or covers whole cells.
  const Bitmap cells = noise(20, 15, 9);
  Bitmap clean(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) clean.set(x, y, cells.get(x / 2, y / 2));
  ScanChannel ch;
  ch.scale = r.scale;
  ch.stretch_x = r.stretch_x;
  ch.stretch_y = r.stretch_y;
  const Bitmap scan = simulate(clean, ch);
  ASSERT_EQ(scan.width, r.w);
  ASSERT_EQ(scan.height, r.h);
  const double fx = 40.0 / r.w, fy = 30.0 / r.h;  // clean pixels per scan pixel
  Bitmap want(r.w, r.h);
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) want.set(x, y, clean.get(static_cast<int>(x * fx), static_cast<int>(y * fy)));
  EXPECT_EQ(show(scan), show(want));
}

INSTANTIATE_TEST_SUITE_P(Scales, ScanResample,
                         ::testing::Values(Resample{0.5, 0, 0, 20, 15},   // halves the size
                                           Resample{2.0, 0, 0, 80, 60},   // doubles it
                                           Resample{1.0, 1.0, 0, 80, 30},  // stretched across
                                           Resample{1.0, 0, -0.5, 40, 15}));

TEST(ScanChannel, DownscalingAveragesTheCoveredInk) {
  // A fine checkerboard at scale 0.5: every scan pixel covers two ink and two
  // paper pixels, a coverage of exactly one half.
  Bitmap clean(40, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) clean.set(x, y, static_cast<uint8_t>((x + y) % 2));
  ScanChannel ch;
  ch.scale = 0.5;
  EXPECT_EQ(ink(simulate(clean, ch)), 400);  // 0.5 reaches the threshold 0.5
  ch.threshold = 0.51;
  EXPECT_EQ(ink(simulate(clean, ch)), 0);
}

TEST(ScanChannel, ShiftMovesThePage) {
  Bitmap clean(30, 20);
  clean.fill(5, 4, 6, 3);
  ScanChannel ch;
  ch.shift_x = 7;
  ch.shift_y = -2;
  Bitmap want(30, 20);
  want.fill(12, 2, 6, 3);
  EXPECT_EQ(show(simulate(clean, ch)), show(want));
}

TEST(ScanChannel, BlurKeepsStraightEdgesAndDropsLoneDotsThresholdSetsTheWeight) {
  Bitmap clean(60, 60);
  clean.fill(10, 10, 30, 30);  // a large square
  clean.set(50, 50);           // a lone pixel
  ScanChannel ch;
  ch.blur = 1.5;
  const Bitmap mid = simulate(clean, ch);
  // A straight edge blurs to exactly one half where it was.
  for (int x = 0; x < 60; ++x) EXPECT_EQ(mid.get(x, 25), x >= 10 && x < 40) << x;
  for (int y = 0; y < 60; ++y) EXPECT_EQ(mid.get(25, y), y >= 10 && y < 40) << y;
  EXPECT_EQ(mid.get(50, 50), 0);
  EXPECT_EQ(mid.get(10, 10), 0);  // corners round off
  ch.threshold = 0.3;
  const long fat = ink(simulate(clean, ch));
  ch.threshold = 0.7;
  const long thin = ink(simulate(clean, ch));
  EXPECT_GT(fat, ink(mid) + 60);   // at least one more pixel along each side
  EXPECT_LT(thin, ink(mid) - 60);
}

struct Gain {
  int gain;
  int side;  // side of the dot afterwards, 0 = gone
};

class ScanDotGain : public ::testing::TestWithParam<Gain> {};

TEST_P(ScanDotGain, GrowsOrShrinksADotByTheAmount) {
  const Gain g = GetParam();
  Bitmap clean(21, 21);
  clean.fill(8, 8, 5, 5);  // a 5 x 5 dot centred on (10, 10)
  ScanChannel ch;
  ch.dot_gain = g.gain;
  Bitmap want(21, 21);
  want.fill(10 - g.side / 2, 10 - g.side / 2, g.side, g.side);
  EXPECT_EQ(show(simulate(clean, ch)), show(want));
}

INSTANTIATE_TEST_SUITE_P(Amounts, ScanDotGain,
                         ::testing::Values(Gain{1, 7}, Gain{3, 11}, Gain{-1, 3}, Gain{-2, 1}, Gain{-3, 0},
                                           Gain{20, 21}));

TEST(ScanChannel, DotGainFollowsTheShapeAndLossUndoesIt) {
  const Bitmap clean = draw({
      ".......",
      ".......",
      "..#....",
      "..###..",
      ".......",
      ".......",
  });
  const Bitmap grown = draw({
      ".......",
      ".###...",
      ".#####.",
      ".#####.",
      ".#####.",
      ".......",
  });
  ScanChannel ch;
  ch.dot_gain = 1;
  EXPECT_EQ(show(simulate(clean, ch)), show(grown));
  ch.dot_gain = -1;
  EXPECT_EQ(show(simulate(grown, ch)), show(clean));
}

TEST(ScanChannel, SpeckleFlipsAboutTheShareAsked) {
  for (double share : {0.01, 0.1, 0.5}) {
    for (uint8_t base : {uint8_t{0}, uint8_t{1}}) {
      Bitmap clean(200, 200);
      clean.fill(0, 0, 200, 200, base);
      ScanChannel ch;
      ch.speckle = share;
      const Bitmap scan = simulate(clean, ch);
      const long flipped = base ? 40000 - ink(scan) : ink(scan);
      // Binomial with n = 40000: five standard deviations at most.
      const double sd = std::sqrt(40000 * share * (1 - share));
      EXPECT_NEAR(static_cast<double>(flipped), 40000 * share, 5 * sd) << share << " on " << int{base};
    }
  }
  ScanChannel all;
  all.speckle = 1.0;
  const Bitmap clean = noise(31, 17, 2);
  const Bitmap scan = simulate(clean, all);
  for (int y = 0; y < clean.height; ++y)
    for (int x = 0; x < clean.width; ++x) ASSERT_EQ(scan.get(x, y), clean.get(x, y) ^ 1);
}

// A scratch is a straight line across the page: in every column it meets (or
// every row, for a steep one) the scratched pixels form one run of at most the
// scratch width.
void expect_scratch_lines(const Bitmap& scan, uint8_t value, int width) {
  auto runs_along = [&](bool columns) {
    int bad = 0, hit = 0;
    const int outer = columns ? scan.width : scan.height, inner = columns ? scan.height : scan.width;
    for (int a = 0; a < outer; ++a) {
      int first = -1, last = -1, count = 0;
      for (int b = 0; b < inner; ++b)
        if ((columns ? scan.get(a, b) : scan.get(b, a)) == value) {
          if (first < 0) first = b;
          last = b;
          ++count;
        }
      if (count) ++hit;
      if (count && (count > width || last - first + 1 != count)) ++bad;
    }
    return std::pair{hit, bad};
  };
  const auto [hc, bc] = runs_along(true);
  const auto [hr, br] = runs_along(false);
  EXPECT_TRUE((bc == 0 && hc > 0) || (br == 0 && hr > 0))
      << "columns hit " << hc << " bad " << bc << ", rows hit " << hr << " bad " << br << "\n"
      << show(scan);
}

TEST(ScanChannel, ScratchesAreThinStraightLinesAcrossThePage) {
  for (uint64_t seed : {1, 2, 3, 4, 5, 6}) {
    Bitmap inked(40, 30);
    inked.fill(0, 0, 40, 30);
    ScanChannel ch;
    ch.seed = seed;
    ch.scratches = 1;
    ch.scratch_width = 2;
    expect_scratch_lines(simulate(inked, ch), 0, 2);

    ScanChannel ink_ch;
    ink_ch.seed = seed;
    ink_ch.ink_scratches = 1;
    expect_scratch_lines(simulate(Bitmap(40, 30), ink_ch), 1, 1);
  }
}

// A blot is a disc of ink: its ink fits a box of the diameter and covers
// about the disc's area (less where the page edge cuts it).
TEST(ScanChannel, BlotsAreInkDiscsOfTheirDiameter) {
  for (uint64_t seed : {1, 2, 3}) {
    const Bitmap clean(200, 150);
    ScanChannel ch;
    ch.seed = seed;
    ch.blots = 1;
    ch.blot_diameter = 40;
    const Bitmap scan = simulate(clean, ch);
    const long n = scan.ink();
    ASSERT_GT(n, 0) << seed;
    EXPECT_LE(n, static_cast<long>(3.1416 * 20 * 20 * 1.1)) << seed;
    int xmin = scan.width, xmax = -1, ymin = scan.height, ymax = -1;
    for (int y = 0; y < scan.height; ++y) {
      for (int x = 0; x < scan.width; ++x) {
        if (!scan.get(x, y)) continue;
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
      }
    }
    // A disc wholly on the page covers nearly its whole area.
    if (xmin > 0 && ymin > 0 && xmax < scan.width - 1 && ymax < scan.height - 1) {
      EXPECT_GE(n, static_cast<long>(3.1416 * 20 * 20 * 0.9)) << seed;
    }
    EXPECT_LE(xmax - xmin + 1, 40) << seed;
    EXPECT_LE(ymax - ymin + 1, 40) << seed;
  }
  // No diameter, no blot; the same seed, the same blots.
  ScanChannel none;
  none.blots = 3;
  EXPECT_EQ(simulate(Bitmap(50, 50), none).ink(), 0);
  ScanChannel ch;
  ch.blots = 4;
  ch.blot_diameter = 9;
  ch.seed = 7;
  EXPECT_TRUE(simulate(Bitmap(80, 80), ch) == simulate(Bitmap(80, 80), ch));
  Bitmap inked(30, 30);
  inked.fill(0, 0, 30, 30);
  EXPECT_TRUE(simulate(inked, ch) == inked);  // ink stays ink
}

TEST(ScanChannel, InversionFlipsEveryPixel) {
  const Bitmap clean = noise(23, 19, 8);
  ScanChannel ch;
  ch.invert = true;
  const Bitmap scan = simulate(clean, ch);
  ASSERT_EQ(scan.width, clean.width);
  ASSERT_EQ(scan.height, clean.height);
  for (int y = 0; y < clean.height; ++y)
    for (int x = 0; x < clean.width; ++x) ASSERT_EQ(scan.get(x, y), clean.get(x, y) ^ 1);
}

TEST(ScanChannel, TheSeedDecidesTheNoise) {
  Bitmap clean(120, 90);
  clean.fill(20, 20, 60, 40);
  ScanChannel ch;
  ch.rotate_deg = 1.3;
  ch.blur = 0.8;
  ch.speckle = 0.02;
  ch.scratches = 3;
  ch.ink_scratches = 2;
  ch.seed = 42;
  const Bitmap a = simulate(clean, ch);
  const Bitmap b = simulate(clean, ch);
  EXPECT_TRUE(a == b);
  ch.seed = 43;
  const Bitmap c = simulate(clean, ch);
  EXPECT_FALSE(a == c);
}

TEST(ScanChannel, RefusesFieldsOutOfRange) {
  const Bitmap clean(10, 10);
  auto with = [](auto change) {
    ScanChannel ch;
    change(ch);
    return ch;
  };
  const ScanChannel bad[] = {
      with([](ScanChannel& c) { c.scale = 0; }),       with([](ScanChannel& c) { c.scale = -1; }),
      with([](ScanChannel& c) { c.stretch_x = -1; }),  with([](ScanChannel& c) { c.blur = -0.1; }),
      with([](ScanChannel& c) { c.speckle = 1.5; }),   with([](ScanChannel& c) { c.scratches = -1; }),
      with([](ScanChannel& c) { c.scratch_width = 0; }), with([](ScanChannel& c) { c.scale = 1e5; }),
      with([](ScanChannel& c) { c.blots = -1; }),      with([](ScanChannel& c) { c.blot_diameter = -2; }),
      with([](ScanChannel& c) { c.scale = 3000; }),  // 30000 x 30000: within the sides, too many pixels
      with([](ScanChannel& c) { c.keystone = 0.95; }), with([](ScanChannel& c) { c.motion = -1; }),
      with([](ScanChannel& c) { c.quarter = 4; }),     with([](ScanChannel& c) { c.vignette = 1.5; }),
      with([](ScanChannel& c) { c.uneven = -0.1; }),   with([](ScanChannel& c) { c.paper = 256; }),
      with([](ScanChannel& c) { c.noise = -1; }),      with([](ScanChannel& c) { c.noise = 1000; }),
      with([](ScanChannel& c) { c.ink_level = -1; }),  with([](ScanChannel& c) { c.vignette = -0.1; }),
  };
  for (const ScanChannel& ch : bad) {
    std::string err;
    EXPECT_EQ(simulate(clean, ch, &err).width, 0);
    EXPECT_EQ(err.rfind("scan channel: ", 0), 0u) << err;
    err.clear();
    EXPECT_EQ(simulate_gray(clean, ch, &err).width, 0);
    EXPECT_EQ(err.rfind("scan channel: ", 0), 0u) << err;
  }
}

// Mirror and quarter turns move pixels exactly: an L drawn in ASCII art,
// flipped, turned clockwise once and three times.
struct Orthogonal {
  bool mirror;
  int quarter;
  std::vector<std::string> want;
};

void PrintTo(const Orthogonal& o, std::ostream* os) { *os << (o.mirror ? "mirrored, " : "") << o.quarter << " quarter turns"; }

class ScanOrthogonal : public ::testing::TestWithParam<Orthogonal> {};

TEST_P(ScanOrthogonal, MovesEveryPixelExactly) {
  const Bitmap clean = draw({"#...", "#...", "###."});
  ScanChannel ch;
  ch.mirror = GetParam().mirror;
  ch.quarter = GetParam().quarter;
  EXPECT_EQ(show(simulate(clean, ch)), show(draw(GetParam().want)));
}

INSTANTIATE_TEST_SUITE_P(Turns, ScanOrthogonal,
                         ::testing::Values(Orthogonal{true, 0, {"...#", "...#", ".###"}},
                                           Orthogonal{false, 1, {"###", "#..", "#..", "..."}},
                                           Orthogonal{false, 2, {".###", "...#", "...#"}},
                                           Orthogonal{false, 3, {"...", "..#", "..#", "###"}},
                                           Orthogonal{true, 1, {"...", "#..", "#..", "###"}}));

// A page of ink keystoned: its top row as wide as (1 - k) of its bottom row,
// both centred, and the rows between it in a straight line (a projective
// map keeps lines straight).
TEST(ScanChannel, KeystoneDrawsTheTopEdgeIn) {
  Bitmap clean(400, 300);
  clean.fill(0, 0, 400, 300);
  for (double k : {0.2, -0.3}) {
    ScanChannel ch;
    ch.keystone = k;
    const Bitmap scan = simulate(clean, ch);
    auto span = [&](int y, int* from, int* to) {
      *from = -1;
      for (int x = 0; x < scan.width; ++x)
        if (scan.get(x, y)) {
          if (*from < 0) *from = x;
          *to = x;
        }
    };
    int f0 = 0, t0 = 0, f1 = 0, t1 = 0, fm = 0, tm = 0;
    span(0, &f0, &t0);
    span(scan.height - 1, &f1, &t1);
    span(scan.height / 2, &fm, &tm);
    const double top = t0 - f0 + 1, bottom = t1 - f1 + 1;
    EXPECT_NEAR(top / bottom, k > 0 ? 1 - k : 1 / (1 + k), 0.02) << k;
    EXPECT_NEAR(f0 + t0, scan.width - 1, 2) << k;
    EXPECT_NEAR(f1 + t1, scan.width - 1, 2) << k;
    // The left edge is straight: its middle lies on the line between its ends.
    EXPECT_NEAR(fm, (f0 + f1) / 2.0, 1.5) << k;
  }
}

// A scan that holds the whole page: turned 90 degrees it is as tall as the
// page was wide, and every ink pixel comes through; without it the ink
// turned past the page's own size is cut away.
TEST(ScanChannel, WholeKeepsTheTurnedPage) {
  Bitmap clean(300, 100);
  clean.fill(0, 0, 300, 100);
  ScanChannel ch;
  ch.rotate_deg = 90;
  ch.whole = true;
  const Bitmap scan = simulate(clean, ch);
  EXPECT_EQ(scan.width, 100);
  EXPECT_EQ(scan.height, 300);
  EXPECT_NEAR(static_cast<double>(scan.ink()), 300.0 * 100, 300);
  ch.whole = false;
  EXPECT_LT(simulate(clean, ch).ink(), 100 * 100 + 200);
}

// Motion to the right by one pixel: a vertical edge of ink becomes a ramp
// of one pixel, half covered, and nothing moves the other way.
TEST(ScanChannel, MotionSmearsToTheRight) {
  Bitmap clean(20, 4);
  clean.fill(0, 0, 10, 4);
  ScanChannel ch;
  ch.motion = 1.0;
  ch.paper = 200;
  ch.ink_level = 0;
  const GrayScan g = simulate_gray(clean, ch);
  ASSERT_EQ(g.width, 20);
  const uint8_t* row = g.px.data() + 2 * g.width;
  EXPECT_EQ(row[8], 0);
  EXPECT_EQ(row[9], 0);
  EXPECT_NEAR(row[10], 100, 2);
  EXPECT_EQ(row[11], 200);
}

// The gray levels under the light: paper and ink at their levels in full
// light, the corners darker by the vignette, the bottom-right corner by the
// uneven light; the noise has the deviation asked for and follows the seed.
TEST(ScanChannel, GrayLevelsFollowTheLight) {
  Bitmap clean(200, 100);
  clean.fill(0, 0, 20, 20);
  ScanChannel ch;
  GrayScan g = simulate_gray(clean, ch);
  ASSERT_EQ(g.px.size(), 200u * 100u);
  EXPECT_EQ(g.px[5 * 200 + 5], ch.ink_level);
  EXPECT_EQ(g.px[50 * 200 + 100], ch.paper);

  ch.vignette = 0.4;
  g = simulate_gray(clean, ch);
  EXPECT_NEAR(g.px[50 * 200 + 100], ch.paper, 1);
  EXPECT_NEAR(g.px[99 * 200 + 199], ch.paper * 0.6, 2);

  ch.vignette = 0;
  ch.uneven = 0.5;
  g = simulate_gray(clean, ch);
  EXPECT_NEAR(g.px[99 * 200 + 199], ch.paper * 0.5, 2);
  EXPECT_NEAR(g.px[0 * 200 + 199], ch.paper * 0.75, 2);

  ch.uneven = 0;
  ch.noise = 10;
  g = simulate_gray(clean, ch);
  double sum = 0, sum2 = 0;
  int n = 0;
  for (int y = 30; y < 100; ++y)
    for (int x = 30; x < 200; ++x, ++n) {
      const double d = g.px[static_cast<size_t>(y) * 200 + x] - ch.paper;
      sum += d;
      sum2 += d * d;
    }
  EXPECT_NEAR(sum / n, 0, 0.5);
  EXPECT_NEAR(std::sqrt(sum2 / n - (sum / n) * (sum / n)), 10, 0.5);
  EXPECT_EQ(simulate_gray(clean, ch).px, g.px);
  ch.seed = 2;
  EXPECT_NE(simulate_gray(clean, ch).px, g.px);
}

// ------------------------------------------------------------- gray scans

int at(const GrayScan& g, int x, int y) { return g.px[static_cast<size_t>(y) * g.width + x]; }

// The left half ink, the right half paper.
Bitmap half_inked(int w, int h) {
  Bitmap bm(w, h);
  bm.fill(0, 0, w / 2, h);
  return bm;
}

TEST(GrayScan, InkAndPaperComeOutAtTheirLevels) {
  ScanChannel ch;
  ch.ink_level = 30;
  ch.paper = 220;
  const GrayScan g = simulate_gray(half_inked(40, 10), ch);
  ASSERT_EQ(g.width, 40);
  ASSERT_EQ(g.height, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(at(g, x, y), x < 20 ? 30 : 220) << x << "," << y;
  ch.invert = true;
  const GrayScan i = simulate_gray(half_inked(40, 10), ch);
  EXPECT_EQ(at(i, 0, 0), 255 - 30);
  EXPECT_EQ(at(i, 39, 9), 255 - 220);
}

// Blur turns the edge into the Gaussian's step: at d pixels from it the gray
// lies Phi(d / sigma) of the way from ink to paper.
TEST(GrayScan, BlurMakesAnEdgeTheGaussiansStep) {
  ScanChannel ch;
  ch.blur = 3.0;
  // Tall enough that the paper beyond the top and bottom edges does not
  // reach the middle row.
  const GrayScan g = simulate_gray(half_inked(80, 40), ch);
  for (int x = 30; x < 50; ++x) {
    const double d = x + 0.5 - 40.0;
    const double phi = 0.5 * std::erfc(-d / (3.0 * std::sqrt(2.0)));
    EXPECT_NEAR(at(g, x, 20), ch.ink_level + phi * (ch.paper - ch.ink_level), 2.5) << x;
  }
}

TEST(GrayScan, AVignetteDarkensTowardsTheCorners) {
  ScanChannel ch;
  ch.vignette = 0.6;
  const GrayScan g = simulate_gray(Bitmap(101, 61), ch);
  EXPECT_NEAR(at(g, 50, 30), ch.paper, 1.0);
  // The corner pixels' centres lie just inside the corners.
  EXPECT_NEAR(at(g, 0, 0), ch.paper * 0.4, 3.0);
  EXPECT_NEAR(at(g, 100, 60), ch.paper * 0.4, 3.0);
  EXPECT_LT(at(g, 0, 30), at(g, 50, 30));
  EXPECT_GT(at(g, 0, 30), at(g, 0, 0));
}

TEST(GrayScan, NoiseHasItsDeviationAndFollowsTheSeed) {
  ScanChannel ch;
  ch.paper = 128;
  ch.noise = 10;
  ch.seed = 5;
  const GrayScan a = simulate_gray(Bitmap(200, 100), ch);
  double sum = 0, sq = 0;
  for (const uint8_t v : a.px) {
    sum += v;
    sq += static_cast<double>(v) * v;
  }
  const double n = static_cast<double>(a.px.size());
  const double mean = sum / n, sd = std::sqrt(sq / n - mean * mean);
  EXPECT_NEAR(mean, 128, 0.5);
  EXPECT_NEAR(sd, 10, 0.5);
  EXPECT_EQ(simulate_gray(Bitmap(200, 100), ch).px, a.px);
  ch.seed = 6;
  EXPECT_NE(simulate_gray(Bitmap(200, 100), ch).px, a.px);
}

}  // namespace
}  // namespace zorbel::sim
