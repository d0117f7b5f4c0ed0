// What a page looks like: pages from the printer, damaged by the simulator
// in exactly one way each, give that one cause and no other; a clean page
// gives none. Then the measures behind the causes against what made the
// page, and the words for each cause.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/small_page.hpp"
#include "zorbel/bitmap.hpp"
#include "zorbel/look.hpp"
#include "zorbel/print.hpp"
#include "zorbel/sim.hpp"
#include "zorbel/text.hpp"

namespace zorbel {
namespace {

namespace zp = zorbel::print;
namespace zs = zorbel::sim;

// The small page of two blocks (support/small_page.hpp).
zp::Bitmap clean_page(const zp::PrintLayout& lay = zp::recovery_layout(400)) {
  return support::two_block_page(lay, "LOOK", 7);
}

// The page turned by a quarter (clockwise), the sheet's sides swapped, as a
// scanner saves a page laid in sideways.
zp::Bitmap quarter_turn(const zp::Bitmap& bm) {
  zp::Bitmap out(bm.height, bm.width);
  for (int y = 0; y < bm.height; ++y)
    for (int x = 0; x < bm.width; ++x)
      if (bm.get(x, y)) out.set(bm.height - 1 - y, x);
  return out;
}

// The page with an area of solid cells in its second block, as the printer
// draws the unused lines of some recovery blocks: ink there whatever the
// light, a band longer than any edge down a strip.
zp::Bitmap with_solid_area(zp::Bitmap bm) {
  bm.fill(500, 1500, 800, 300);
  return bm;
}

// The look of a black-and-white scan, read as zorbel reads it (xorflag: -i).
PageLook look_bw(const zp::Bitmap& scan, int xorflag = 0) {
  LineStore store;
  store.xorflag = xorflag;
  EXPECT_TRUE(store_from_page(store, scan));
  return look_at_page(store);
}

// The look of a gray scan: through the front end as a scanner's file goes,
// the gray page measured before it is made black and white.
PageLook look_gray(const zs::GrayScan& scan, int dpi = 400) {
  FrontEndOptions opt;
  opt.look = true;
  BitmapPage page;
  EXPECT_EQ(page_from_gray(scan.px.data(), scan.width, scan.height, scan.width, dpi, opt, &page),
            BitmapStatus::ok);
  const GrayLook gray = page.look;
  const double turned = page.straightened ? page.skew : 0.0;
  LineStore store;
  EXPECT_TRUE(store_from_page(store, std::move(page)));
  PageLook look = look_at_page(store);
  look.gray = gray;
  look.dpi = dpi;
  look.turned = turned;
  return look;
}

zs::ScanChannel channel(void (*change)(zs::ScanChannel&)) {
  zs::ScanChannel ch;
  change(ch);
  return ch;
}

zs::ScanChannel light(void (*change)(zs::ScanChannel&)) {
  zs::ScanChannel l;
  l.noise = 2;  // a scanner's own
  change(l);
  return l;
}

std::string names(const std::vector<Cause>& cs) {
  std::string s;
  for (const Cause c : cs) s += std::string(s.empty() ? "" : " ") + cause_name(c);
  return s;
}

TEST(Look, EachDamageAloneGivesItsCause) {
  const zp::Bitmap clean = clean_page();
  struct Case {
    const char* what;
    PageLook look;
    std::string want;  // the causes' names; "" none
    std::string text;  // part of the first cause's text
  };
  auto bw = [&](void (*change)(zs::ScanChannel&)) { return look_bw(zs::simulate(clean, channel(change))); };
  auto gray = [&](void (*change)(zs::ScanChannel&), double blur = 0, const zp::Bitmap* page = nullptr) {
    zs::ScanChannel ch = light(change);
    ch.blur = blur;
    return look_gray(zs::simulate_gray(page != nullptr ? *page : clean, ch));
  };
  const zp::Bitmap solid = with_solid_area(clean);
  const std::vector<Case> cases = {
      {"clean", look_bw(clean), "", ""},
      {"turned 7 degrees", bw([](zs::ScanChannel& c) { c.rotate_deg = 7; }), "turned", "Seite um etwa 7 Grad gedreht"},
      {"turned -25 degrees", bw([](zs::ScanChannel& c) { c.rotate_deg = -25; }), "turned", "um etwa 25 Grad"},
      {"upside down", bw([](zs::ScanChannel& c) { c.rotate_deg = 180; }), "upside-down", "Seite steht auf dem Kopf"},
      {"upside down, with solid cells", look_bw(zs::simulate(solid, channel([](zs::ScanChannel& c) {
         c.rotate_deg = 180;
       }))),
       "upside-down", "Seite steht auf dem Kopf"},
      {"sideways", look_bw(quarter_turn(clean)), "sideways", "Seite um 90 Grad gedreht"},
      {"saved inverted", bw([](zs::ScanChannel& c) { c.invert = true; }), "inverted", "mit zorbel -i versuchen"},
      {"read with -i", look_bw(clean, 1), "inverted", "ohne -i"},
      {"scanned at 100 dpi", bw([](zs::ScanChannel& c) { c.scale = 0.25; }), "low-resolution",
       "Auflösung zu gering: Marken nur 3."},
      // The rows cut across the cells of a turned dense page: their runs say
      // nothing of the pitch, which is not taken.
      {"dense, turned 3 degrees", look_bw(zs::simulate(clean_page(zp::dense_layout(400)), channel([](zs::ScanChannel& c) {
         c.rotate_deg = 3;
       }))),
       "turned", "Seite um etwa 3 Grad gedreht"},
      {"gray, clean", gray([](zs::ScanChannel&) {}), "", ""},
      {"gray, noisy but readable", gray([](zs::ScanChannel& l) { l.noise = 25; }), "", ""},
      {"gray, blurred", gray([](zs::ScanChannel&) {}, 3.5), "blurred", "Bild unscharf (Kanten 4."},
      {"gray, solid cells", gray([](zs::ScanChannel&) {}, 0, &solid), "", ""},
      {"gray, blurred, with solid cells", gray([](zs::ScanChannel&) {}, 3.5, &solid), "blurred", "Bild unscharf"},
      {"gray, faint", gray([](zs::ScanChannel& l) {
         l.ink_level = 136;
         l.paper = 147;
         l.noise = 5;
       }),
       "low-contrast", "Kontrast zu schwach (Tinte 13"},
      {"gray, vignette", gray([](zs::ScanChannel& l) { l.vignette = 0.9; }), "uneven-light",
       "Ungleiches Licht, Papier stellenweise"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Cause> found = causes(c.look, true);
    EXPECT_EQ(names(found), c.want);
    if (!found.empty()) {
      const std::string text = cp437_to_utf8(cause_text(found[0], c.look));
      EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
  }
}

// A skew the reader follows is no cause on a page that read, but may be the
// one on a page that read nothing (the dense layout follows one degree).
TEST(Look, ASmallSkewCountsOnlyWhereNothingRead) {
  zs::ScanChannel ch;
  ch.rotate_deg = 2;
  const PageLook look = look_bw(zs::simulate(clean_page(), ch));
  EXPECT_EQ(names(causes(look, false)), "");
  EXPECT_EQ(names(causes(look, true)), "turned");
}

TEST(Look, PitchFromTheCellsAndTheFrames) {
  struct Case {
    const char* what;
    zp::PrintLayout lay;
    double scale;
    double pitch;
  };
  const std::vector<Case> cases = {
      {"recovery layout", zp::recovery_layout(400), 1.0, 11},
      {"without recovery blocks", zp::layout_for_dpi(400), 1.0, 15},
      {"dense", zp::dense_layout(400), 1.0, 8},
      {"rescanned at 300 dpi", zp::recovery_layout(400), 0.75, 8.25},
      {"rescanned at 600 dpi", zp::layout_for_dpi(400), 1.5, 22.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zs::ScanChannel ch;
    ch.scale = c.scale;
    const PageLook look = look_bw(zs::simulate(clean_page(c.lay), ch));
    EXPECT_NEAR(look.pitch, c.pitch, 0.04 * c.pitch);
    EXPECT_NEAR(look.frame_pitch, c.pitch, 0.1 * c.pitch);
  }
  zs::ScanChannel turned;
  turned.rotate_deg = -1.5;
  const PageLook look = look_bw(zs::simulate(clean_page(), turned));
  EXPECT_EQ(look.pitch, 0.0);
  EXPECT_EQ(look.frame_pitch, 0.0);
}

TEST(Look, SkewOverFortyFiveDegreesEitherWay) {
  const zp::Bitmap clean = clean_page();
  for (const double deg : {-40.0, -12.0, 0.0, 3.0, 30.0}) {
    SCOPED_TRACE(deg);
    zs::ScanChannel ch;
    ch.rotate_deg = deg;
    const PageLook look = look_bw(zs::simulate(clean, ch));
    ASSERT_TRUE(look.skew_measured);
    EXPECT_NEAR(look.skew, deg, 0.3);
  }
}

TEST(Look, InkAndWayUp) {
  const zp::Bitmap clean = clean_page();
  const PageLook up = look_bw(clean);
  EXPECT_GT(up.ink_share, 0.2);
  EXPECT_LT(up.ink_share, 0.5);
  EXPECT_LT(up.border_ink, 0.05);
  EXPECT_GE(up.upright, 10);
  EXPECT_EQ(up.upside_down, 0);
  zs::ScanChannel half;
  half.rotate_deg = 180;
  const PageLook down = look_bw(zs::simulate(clean, half));
  EXPECT_EQ(down.upright, 0);
  EXPECT_GE(down.upside_down, 10);
  // Read with -i, the page is measured as it would read without: the same way up.
  const PageLook inverted = look_bw(clean, 1);
  EXPECT_GT(inverted.ink_share, 0.5);
  EXPECT_GT(inverted.border_ink, 0.95);
  EXPECT_EQ(inverted.upright, up.upright);
  EXPECT_DOUBLE_EQ(inverted.pitch, up.pitch);
  // Paper alone: nothing measured but the ink.
  const PageLook blank = look_bw(zp::Bitmap(800, 600));
  EXPECT_TRUE(blank.measured);
  EXPECT_EQ(blank.ink_share, 0.0);
  EXPECT_FALSE(blank.skew_measured);
  EXPECT_EQ(blank.pitch, 0.0);
  EXPECT_EQ(names(causes(blank, true)), "");
}

// A PCX whose lines are no pixels, and a header's claim beyond any page the
// front end reads, are not measured.
TEST(Look, WhatIsNoPageOfPixelsIsNotMeasured) {
  struct Case {
    const char* what;
    int planes, bits, width, height;
    bool measured;
  };
  const std::vector<Case> cases = {
      {"one plane, one bit", 1, 1, 800, 600, true},
      {"three planes", 3, 1, 800, 600, false},
      {"eight bits a pixel", 1, 8, 800, 600, false},
      {"under 64 pixels high", 1, 1, 800, 63, false},
      {"beyond A3 at 1200 dpi", 1, 1, 32767, 32767, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineStore store;
    // The claimed size alone: the look refuses before it reads a line.
    ASSERT_TRUE(store_from_page(store, zp::Bitmap(c.width < 20000 ? c.width + 1 : 64, c.width < 20000 ? c.height : 64)));
    store.PCXInfo.dMAN = kPcxManufacturer;
    store.PCXInfo.pixbits = static_cast<uint8_t>(c.bits);
    store.planes = c.planes;
    store.picturex = c.width + 1;
    store.picturey = c.height;
    EXPECT_EQ(look_at_page(store).measured, c.measured);
  }
}

// The edge width grows with the blur, as 25 to 75 % of a Gaussian step
// (1.35 sigma) widened a little by the sampling.
TEST(Look, EdgeWidthFollowsTheBlur) {
  const zp::Bitmap clean = clean_page();
  double last = 0;
  for (const double sigma : {0.0, 1.0, 2.0, 3.0, 4.0}) {
    SCOPED_TRACE(sigma);
    zs::ScanChannel ch = light([](zs::ScanChannel&) {});
    ch.blur = sigma;
    const zs::GrayScan scan = zs::simulate_gray(clean, ch);
    const GrayLook g = look_at_gray(scan.px.data(), scan.width, scan.height, scan.width, 400);
    ASSERT_TRUE(g.measured);
    ASSERT_GT(g.edges, 1000);
    if (sigma == 0) {
      EXPECT_LT(g.edge, 1.0);
    } else {
      EXPECT_GT(g.edge, 1.1 * sigma);
      EXPECT_LT(g.edge, 1.45 * sigma);
    }
    EXPECT_GT(g.edge, last);
    last = g.edge;
  }
}

TEST(Look, LevelsNoiseAndLight) {
  const zp::Bitmap clean = clean_page();
  struct Case {
    const char* what;
    zs::ScanChannel light;
    bool inverted;
    double noise;            // as measured, within 15 %
    bool dark, light_areas;  // regions whose paper is darker than the split; regions without ink
  };
  auto l = [](int ink, int paper, double vignette, double noise) {
    zs::ScanChannel g;
    g.ink_level = ink;
    g.paper = paper;
    g.vignette = vignette;
    g.noise = noise;
    return g;
  };
  const std::vector<Case> cases = {
      {"clean", l(20, 235, 0, 2), false, 2, false, true},
      {"noisy", l(20, 235, 0, 12), false, 12, false, true},
      {"faint", l(120, 150, 0, 4), false, 4, false, true},
      {"vignette", l(20, 235, 0.9, 2), false, 2, true, true},
      {"saved inverted", l(20, 235, 0, 2), true, 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zs::ScanChannel ch = c.light;
    ch.invert = c.inverted;
    const zs::GrayScan scan = zs::simulate_gray(clean, ch);
    const GrayLook g = look_at_gray(scan.px.data(), scan.width, scan.height, scan.width, 400);
    const double ink = c.inverted ? 255 - c.light.paper : c.light.ink_level;
    const double paper = c.inverted ? 255 - c.light.ink_level : c.light.paper;
    if (c.light.vignette == 0) {
      EXPECT_NEAR(g.ink, ink, 3 + c.light.noise / 2);
      EXPECT_NEAR(g.paper, paper, 3 + c.light.noise / 2);
    }
    EXPECT_NEAR(g.noise, c.noise, 0.15 * c.noise);
    EXPECT_EQ(g.dark_share > 0.02, c.dark) << g.dark_share;
    EXPECT_EQ(g.light_share > 0.01, c.light_areas) << g.light_share;
  }
}

// Every cause's words fit the status row (70 columns from column 3) with
// the widest numbers its measures can have, and the short names differ.
TEST(Look, TextsFitTheStatusRow) {
  PageLook wide;
  wide.pitch = 6.96;
  wide.dpi = 1199;
  wide.skew = -45;
  wide.turned = -12;
  wide.xorflag = 1;
  wide.gray.ink = 254;
  wide.gray.paper = 255;
  wide.gray.darkest = 254;
  wide.gray.lightest = 255;
  wide.gray.edge = 99.9;
  std::set<std::string> short_names;
  for (const Cause c : {Cause::inverted, Cause::uneven_light, Cause::low_contrast, Cause::low_resolution,
                        Cause::blurred, Cause::turned, Cause::sideways, Cause::upside_down}) {
    for (const double pitch : {6.96, 0.0}) {
      wide.pitch = pitch;
      const std::string text = cause_text(c, wide);
      EXPECT_LE(text.size(), 70u) << cp437_to_utf8(text);
      EXPECT_FALSE(text.empty());
    }
    short_names.insert(cause_name(c));
  }
  EXPECT_EQ(short_names.size(), 8u);
  EXPECT_EQ(cp437_to_utf8(cause_text(Cause::turned, wide)), "Seite um etwa 57 Grad gedreht: gerade auflegen und neu scannen");
}

}  // namespace
}  // namespace zorbel
