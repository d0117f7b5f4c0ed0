// The blocks' frames found on a page: the plane geometry they are fitted
// with, the frames of printed pages however they are turned, kept or
// keystoned, and none on a page that holds no block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <utility>
#include <vector>

#include "bitmap_fixture.hpp"
#include "frames.hpp"
#include "quad.hpp"
#include "zorbel/print.hpp"
#include "zorbel/sim.hpp"

namespace zorbel {
namespace {

namespace zp = zorbel::print;
namespace zs = zorbel::sim;
using bitmap::PixPtr;
using bitmap::Pt;

// ---------------------------------------------------------------- geometry

// The hull of a square's corners and points inside it and on its sides is
// the square, clockwise on screen; its largest quadrilateral is the square.
TEST(FrameGeometry, HullAndLargestQuadOfASquare) {
  std::vector<Pt> pts = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}, {5, 0}, {3, 7}, {10, 4}};
  const std::vector<Pt> hull = bitmap::convex_hull(pts);
  ASSERT_EQ(hull.size(), 4u);
  bitmap::Quad q;
  ASSERT_TRUE(bitmap::largest_quad(hull, &q));
  EXPECT_DOUBLE_EQ(bitmap::signed_area2(q), 200.0);
  // A house's largest quadrilateral leaves out the corner that adds least:
  // its roof's ridge, low over the square.
  const std::vector<Pt> house = bitmap::convex_hull({{0, 0}, {10, 0}, {10, 10}, {5, 11}, {0, 10}});
  ASSERT_EQ(house.size(), 5u);
  ASSERT_TRUE(bitmap::largest_quad(house, &q));
  EXPECT_DOUBLE_EQ(bitmap::signed_area2(q), 200.0);
  for (const Pt& c : q.c) EXPECT_NE(c.y, 11.0);
}

// A side of 100 points along y = 0.1 x + 3 with a bulge of 15 points 20
// pixels off at one end (a blot over the corner): the robust line is the
// side's, the plain fit would be pulled off by the bulge.
TEST(FrameGeometry, RobustLinePassesOverABulge) {
  std::vector<Pt> pts;
  for (int i = 0; i < 100; ++i) pts.push_back({1.0 * i, 0.1 * i + 3 + (i % 3 - 1) * 0.4});
  for (int i = 0; i < 15; ++i) pts.push_back({1.0 * i, 0.1 * i + 3 - 20});
  bitmap::Line l;
  ASSERT_TRUE(bitmap::robust_line(pts, 1.0, 8, &l));
  EXPECT_NEAR(l.d.y / l.d.x, 0.1, 0.005);
  EXPECT_NEAR(l.p.y - l.d.y / l.d.x * l.p.x, 3.0, 0.3);
  bitmap::Pt at;
  ASSERT_TRUE(bitmap::intersect(l, bitmap::Line{{50, 0}, {0, 1}}, &at));
  EXPECT_NEAR(at.y, 8.0, 0.3);
  EXPECT_FALSE(bitmap::robust_line({{0, 0}, {1, 1}}, 1.0, 8, &l));
}

// ------------------------------------------------------------------ pages

// A page of the default layout at 400 dpi, eight blocks on it, and where
// the printer put them.
struct Printed {
  zp::Bitmap page;
  std::vector<zp::Placed> placed;
};

const Printed& printed() {
  static const Printed p = [] {
    const zp::PrintLayout lay = zp::recovery_layout(400);
    const zp::PageSpec a4 = zp::a4(400);
    const int per = zp::payload_for(lay, a4, 4);
    std::vector<uint8_t> data(static_cast<size_t>(per) * 8, 0);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
    zp::PagePlan plan = zp::layout_pages(lay, a4, zp::split_file({"PAGE", "DAT", false}, data, per));
    return Printed{plan.pages.at(0), plan.placed.at(0)};
  }();
  return p;
}

// A 1-bit Leptonica page (1 = ink) of a printer's or simulator's bitmap.
PixPtr pix_of(const zp::Bitmap& bm) {
  PixPtr p(pixCreate(bm.width, bm.height, 1));
  for (int y = 0; y < bm.height; ++y)
    for (int x = 0; x < bm.width; ++x)
      if (bm.get(x, y)) pixSetPixel(p.get(), x, y, 1);
  return p;
}

// The frame found nearest to a printed block's top-left corner.
const bitmap::FrameQuad& frame_at(const bitmap::PageFrames& pf, const zp::Placed& pl) {
  const bitmap::FrameQuad* best = &pf.frames.at(0);
  for (const bitmap::FrameQuad& fq : pf.frames)
    if (std::hypot(fq.corner[0].x - pl.left, fq.corner[0].y - pl.top) <
        std::hypot(best->corner[0].x - pl.left, best->corner[0].y - pl.top))
      best = &fq;
  return *best;
}

// On the clean page every block is found, its thin edge at the bottom, not
// turned, its corners within a reduced pixel of the frame's outer box.
TEST(Frames, EveryBlockOfACleanPage) {
  const Printed& p = printed();
  PixPtr bw = pix_of(p.page);
  bitmap::PageFrames pf = bitmap::find_frames(bw.get());
  ASSERT_EQ(pf.frames.size(), p.placed.size());
  for (size_t i = 0; i < p.placed.size(); ++i) {
    const zp::Placed& pl = p.placed[i];
    const bitmap::FrameQuad& fq = frame_at(pf, pl);
    EXPECT_TRUE(fq.thin_bottom) << i;
    EXPECT_NEAR(fq.turn, 0.0, 0.2) << i;
    const double tol = pf.reduction;
    EXPECT_NEAR(fq.corner[0].x, pl.left, tol) << i;
    EXPECT_NEAR(fq.corner[0].y, pl.top, tol) << i;
    EXPECT_NEAR(fq.corner[2].x, pl.left + pl.width, tol) << i;
    // The bottom side is fitted along the middle of the bottom edge, which
    // lies higher than its ends under the line-mark columns.
    EXPECT_NEAR(fq.corner[2].y, pl.bottom_middle + zp::recovery_layout(400).frame_bottom, tol) << i;
  }
  const bitmap::Upright up = bitmap::plan_upright(pf);
  EXPECT_TRUE(up.found);
  EXPECT_EQ(up.quarter, 0);
  EXPECT_NEAR(up.skew, 0.0, 0.2);
  EXPECT_TRUE(up.rigid);
}

struct Capture {
  const char* name;
  int quarter;
  double rotate;
  bool mirror;
  double keystone;
  int turn_quarter;    // what plan_upright must find
  double turn_skew;
  bool rigid;
};

void PrintTo(const Capture& c, std::ostream* os) { *os << c.name; }

class TurnedPage : public ::testing::TestWithParam<Capture> {};

// The page turned, mirrored or keystoned (at 300 dpi, the whole page kept):
// the quarter and skew it was found turned by, and whether its blocks are
// rectangles turned as one.
TEST_P(TurnedPage, TheTurnIsFoundFromTheFrames) {
  const Capture& c = GetParam();
  zs::ScanChannel ch;
  ch.scale = 0.75;
  ch.rotate_deg = c.rotate;
  ch.quarter = c.quarter;
  ch.mirror = c.mirror;
  ch.keystone = c.keystone;
  ch.whole = true;
  PixPtr bw = pix_of(zs::simulate(printed().page, ch));
  bitmap::PageFrames pf = bitmap::find_frames(bw.get());
  EXPECT_EQ(pf.frames.size(), printed().placed.size()) << c.name;
  const bitmap::Upright up = bitmap::plan_upright(pf);
  ASSERT_TRUE(up.found) << c.name;
  EXPECT_EQ(up.quarter, c.turn_quarter) << c.name;
  EXPECT_NEAR(up.skew, c.turn_skew, 0.4) << c.name;
  EXPECT_EQ(up.rigid, c.rigid) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Captures, TurnedPage,
    ::testing::Values(Capture{"quarter 1", 1, 0, false, 0, 1, 0, true},
                      Capture{"quarter 2", 2, 0, false, 0, 2, 0, true},
                      Capture{"quarter 3", 3, 0, false, 0, 3, 0, true},
                      // Mirrored, the frames look upright: their edges are the same left and right.
                      Capture{"mirrored", 0, 0, true, 0, 0, 0, true},
                      Capture{"15 degrees", 0, 15, false, 0, 0, 15, true},
                      Capture{"-40 degrees", 0, -40, false, 0, 0, -40, true},
                      Capture{"40 degrees, quarter 1", 1, 40, false, 0, 1, 40, true},
                      Capture{"keystone 25 %", 0, 0, false, 0.25, 0, 0, false},
                      Capture{"keystone 35 %, 10 degrees", 0, 10, false, 0.35, 0, 10, false}),
    [](const ::testing::TestParamInfo<Capture>& i) {
      std::string n = i.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// A 10 mm blot over a block's top-left corner: the corner is placed by the
// two sides that meet there, not by the blot that sticks out of it.
TEST(Frames, ABlotOverACornerDoesNotMoveIt) {
  const Printed& p = printed();
  zp::Bitmap page = p.page;
  const zp::Placed& pl = p.placed[0];
  const int r = 79;  // 10 mm at 400 dpi, across 158 pixels
  for (int y = -r; y <= r; ++y)
    for (int x = -r; x <= r; ++x)
      if (x * x + y * y <= r * r) page.set(pl.left + 30 + x, pl.top + 30 + y);
  PixPtr bw = pix_of(page);
  bitmap::PageFrames pf = bitmap::find_frames(bw.get());
  ASSERT_EQ(pf.frames.size(), p.placed.size());
  const bitmap::FrameQuad& fq = frame_at(pf, pl);
  EXPECT_NEAR(fq.corner[0].x, pl.left, 2.0 * pf.reduction);
  EXPECT_NEAR(fq.corner[0].y, pl.top, 2.0 * pf.reduction);
  EXPECT_NEAR(fq.turn, 0.0, 0.3);
}

// Boxes at random (the front end's pattern of cells) and a blank page hold
// no frame: nothing to turn the page by.
TEST(Frames, NoneOnAPageWithoutBlocks) {
  for (unsigned seed : {21u, 22u, 23u})
    for (double deg : {0.0, -10.0, 2.5, 7.0}) {
      const support::Pattern pat(640, 480, seed);
      const support::Pixp gray = pat.gray();
      const support::Pixp turned(pixRotate(gray.get(), static_cast<l_float32>(deg * M_PI / 180.0), L_ROTATE_AREA_MAP,
                                           L_BRING_IN_WHITE, 0, 0));
      int threshold = 0;
      PixPtr bw = bitmap::binarize(turned.get(), Binarizer::otsu_global, 400, &threshold);
      bitmap::PageFrames pf = bitmap::find_frames(bw.get());
      EXPECT_TRUE(pf.frames.empty()) << seed << ", " << deg << " degrees: " << pf.frames.size() << " frames";
    }
  PixPtr blank(pixCreate(800, 600, 1));
  EXPECT_TRUE(bitmap::find_frames(blank.get()).frames.empty());
}

// --------------------------------------------------- the search's pieces

// A page of 1-bit noise (about `ink` of it ink, in runs so that whole
// 2 x 2 and 4 x 4 squares are inked too), of a width that is no multiple of 32.
PixPtr noise_page(int w, int h, unsigned seed, double ink) {
  PixPtr p(pixCreate(w, h, 1));
  unsigned s = seed;
  auto next = [&] { return (s = s * 1664525u + 1013904223u) >> 8; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w;) {
      const int run = 1 + static_cast<int>(next() % 24);
      const bool on = (next() % 1000) < ink * 1000;
      for (int k = 0; k < run && x < w; ++k, ++x)
        if (on) pixSetPixel(p.get(), x, y, 1);
    }
  return p;
}

// The thick edge read where it is looked at is the page Leptonica reduces
// keeping a pixel where all four are ink, at every reduction the search uses.
TEST(FrameSearch, ThickEdgeIsTheReductionKeepingWhereAllAreInk) {
  for (unsigned seed : {3u, 4u}) {
    PixPtr page = noise_page(333, 170, seed, 0.8);
    for (int f : {1, 2, 4, 8, 16}) {
      int lv[4] = {0, 0, 0, 0};
      for (int i = 0, k = f; k > 1; k /= 2, ++i) lv[i] = 4;
      PixPtr thick(f == 1 ? pixClone(page.get()) : pixReduceRankBinaryCascade(page.get(), lv[0], lv[1], lv[2], lv[3]));
      ASSERT_TRUE(thick);
      int differ = 0, inked = 0;
      for (int y = 0; y < pixGetHeight(thick.get()); ++y)
        for (int x = 0; x < pixGetWidth(thick.get()); ++x) {
          l_uint32 v = 0;
          pixGetPixel(thick.get(), x, y, &v);
          inked += v != 0;
          differ += (v != 0) != bitmap::all_ink(page.get(), x, y, f);
        }
      EXPECT_EQ(differ, 0) << "reduction " << f << ", seed " << seed;
      if (f <= 4) {
        EXPECT_GT(inked, 0) << "reduction " << f;  // the case is not empty
      }
    }
  }
}

// Shapes that test a region's boundary: a solid disc, a ring (filled to a
// disc), two squares touching only at a corner (one region, pinched), a
// one-pixel diagonal line, a comb, a U, a cross and a plus of one-pixel
// arms, a block turned 40 degrees, specks; holes filled, as the search
// fills them. solid_regions gives what pixConnComp gives: the same regions,
// boxes and order.
TEST(FrameSearch, SolidRegionsAreLeptonicasComponents) {
  PixPtr page(pixCreate(419, 300, 1));
  Pix* p = page.get();
  auto dot = [&](int x, int y) { pixSetPixel(p, x, y, 1); };
  for (int y = -20; y <= 20; ++y)
    for (int x = -20; x <= 20; ++x) {
      if (x * x + y * y <= 400) dot(40 + x, 40 + y);                                   // disc
      if (x * x + y * y <= 400 && x * x + y * y >= 200) dot(100 + x, 40 + y);         // ring
    }
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 15; ++x) dot(150 + x, 20 + y), dot(165 + x, 35 + y);         // pinched squares
  for (int i = 0; i < 60; ++i) dot(200 + i, 10 + i);                                  // diagonal line
  for (int x = 280; x < 340; ++x) dot(x, 20);                                          // comb's back
  for (int t = 0; t < 6; ++t)
    for (int y = 20; y < 50; ++y) dot(280 + 10 * t, y);                                // comb's teeth
  for (int y = 100; y < 160; ++y)
    for (int x = 20; x < 80; ++x)
      if (x < 30 || x >= 70 || y >= 150) dot(x, y);                                    // U
  for (int i = -25; i <= 25; ++i) dot(140 + i, 130 + i), dot(140 + i, 130 - i);       // cross
  for (int i = -25; i <= 25; ++i) dot(220 + i, 130), dot(220, 130 + i);               // plus
  const double c = std::cos(40 * M_PI / 180), s = std::sin(40 * M_PI / 180);
  for (int y = -30; y <= 30; ++y)
    for (int x = -50; x <= 50; ++x)
      dot(330 + static_cast<int>(std::lround(c * x - s * y)), 200 + static_cast<int>(std::lround(s * x + c * y)));
  for (int k = 0; k < 12; ++k) dot(20 + 29 * k, 280), dot(21 + 29 * k, 281), dot(20 + 29 * k, 282);  // specks
  PixPtr solid(pixFillClosedBorders(page.get(), 4));
  ASSERT_TRUE(solid);
  Pixa* pixa = nullptr;
  Boxa* boxa = pixConnComp(solid.get(), &pixa, 8);
  ASSERT_NE(boxa, nullptr);
  const std::vector<bitmap::Region> regions = bitmap::solid_regions(solid.get(), 0, 0);
  ASSERT_EQ(static_cast<int>(regions.size()), boxaGetCount(boxa));
  EXPECT_EQ(regions.size(), 21u);  // nine shapes (the squares one region) and twelve specks
  for (int i = 0; i < boxaGetCount(boxa); ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxaGetBoxGeometry(boxa, i, &x, &y, &w, &h);
    const bitmap::Region& r = regions[static_cast<size_t>(i)];
    EXPECT_EQ(r.x, x) << "region " << i;
    EXPECT_EQ(r.y, y) << "region " << i;
    PixPtr theirs(pixaGetPix(pixa, i, L_CLONE));
    l_int32 same = 0;
    pixEqual(r.pix.get(), theirs.get(), &same);
    EXPECT_TRUE(same) << "region " << i << " at " << x << ", " << y << " (" << w << " x " << h << ")";
  }
  // Only regions whose box is large enough, in the same order.
  const std::vector<bitmap::Region> large = bitmap::solid_regions(solid.get(), 50, 40);
  std::vector<std::pair<int, int>> want;
  for (int i = 0; i < boxaGetCount(boxa); ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxaGetBoxGeometry(boxa, i, &x, &y, &w, &h);
    if (std::max(w, h) >= 50 && std::min(w, h) >= 20) want.emplace_back(x, y);
  }
  ASSERT_EQ(large.size(), want.size());
  EXPECT_GE(want.size(), 4u);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(std::make_pair(large[i].x, large[i].y), want[i]);
  pixaDestroy(&pixa);
  boxaDestroy(&boxa);
}

}  // namespace
}  // namespace zorbel
