// The front end's steps on gray pages: the binarizers under uneven light,
// the skew measured and removed in both directions, and the page in the
// line store with dark as ink and -i as the inversion.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bitmap_fixture.hpp"
#include "support/pcx_fixture.hpp"
#include "zorbel/bitmap.hpp"
#include "zorbel/image.hpp"

namespace zorbel {
namespace {

using namespace support;

BitmapPage read_png(const TempDir& dir, Pix* pix, const FrontEndOptions& opt) {
  const std::string path = dir.file("page.png");
  support::write_pix(path, pix, IFF_PNG);
  BitmapPage page;
  if (read_bitmap_page(path.c_str(), ImageKind::png, 0, opt, &page) != BitmapStatus::ok)
    throw std::runtime_error("front end refused the page");
  return page;
}

// Every method on a clean page; under light that fades to 35 % across the
// page the paper on the right is darker than the ink on the left, so one
// threshold for the page cannot work, while Sauvola's local one still gives
// every bit.
TEST(Binarizers, LocalMethodsFollowUnevenLight) {
  const Pattern pat(320, 240, 11);
  TempDir dir;
  for (Binarizer m : {Binarizer::otsu_global, Binarizer::otsu_tiled, Binarizer::sauvola})
    EXPECT_EQ(mismatches(read_png(dir, pat.gray().get(), no_turn(m)), pat), 0) << static_cast<int>(m);

  const support::Pixp faded = pat.gray(90, 230, 0.35);
  EXPECT_GT(mismatches(read_png(dir, faded.get(), no_turn(Binarizer::otsu_global)), pat), 1000);
  EXPECT_EQ(mismatches(read_png(dir, faded.get(), no_turn(Binarizer::sauvola)), pat), 0);
}

// Leptonica's background normalisation, its line between ink and paper at
// the page's Otsu threshold, gives every bit under light that fades to 35 %
// or 50 % across the page, and of faint ink (ink at 60 %, paper at 80 %)
// under light that fades to 70 %; one threshold for the page loses
// thousands at 35 % and under the faint ink.
TEST(Binarizers, BackgroundNormalisationLevelsTheLight) {
  const Pattern pat(320, 240, 14);
  TempDir dir;
  const struct {
    int ink, paper;
    double fade;
    bool otsu_fails;
  } cases[] = {{30, 225, 0.35, true}, {40, 225, 0.5, false}, {150, 205, 0.7, true}, {30, 225, 1.0, false}};
  for (const auto& c : cases) {
    const support::Pixp page = pat.gray(c.ink, c.paper, c.fade);
    EXPECT_EQ(mismatches(read_png(dir, page.get(), no_turn(Binarizer::background)), pat), 0)
        << c.ink << " " << c.paper << " " << c.fade;
    if (c.otsu_fails) {
      EXPECT_GT(mismatches(read_png(dir, page.get(), no_turn(Binarizer::otsu_global)), pat), 1000) << c.ink;
    }
  }
}

// The measured rule: a page under even light (the paper of its darkest tile
// keeps 80 % of its lightest's) is cut at one Otsu threshold, bit for bit as
// otsu_global cuts it; a page whose light fades is levelled first, as
// background levels it.
TEST(Binarizers, TheMeasuredRulePicksPerPage) {
  const Pattern pat(640, 480, 15);
  for (double fade : {1.0, 0.9, 0.6, 0.35}) {
    const support::Pixp page = pat.gray(60, 220, fade);
    int t = 0;
    const support::Pixp cut = bitmap::binarize(page.get(), Binarizer::otsu_global, 100, &t);
    const double spread = bitmap::light_spread(page.get(), 100, t);
    EXPECT_EQ(spread < bitmap::kEvenLight, fade < 0.8) << fade << ": " << spread;
    const support::Pixp measured = bitmap::binarize(page.get(), Binarizer::measured, 100, &t);
    const support::Pixp want = bitmap::binarize(
        page.get(), spread < bitmap::kEvenLight ? Binarizer::background : Binarizer::otsu_global, 100, &t);
    EXPECT_EQ(pixEqual(measured.get(), want.get(), &t), 0) << fade;
    EXPECT_EQ(t, 1) << fade;
  }
}

// Blurred, noisy and faint (ink at 43 %, paper at 80 %): the default still
// gives the boxes; only pixels at their blurred edges, where noise tips
// the balance, may differ.
TEST(Binarizers, DefaultCopesWithBlurNoiseAndFaintInk) {
  const Pattern pat(320, 240, 12);
  TempDir dir;
  const support::Pixp faint = pat.gray(110, 205);
  const support::Pixp blurred(pixBlockconv(faint.get(), 1, 1));
  const support::Pixp noisy(pixAddGaussianNoise(blurred.get(), 12.0f));
  const long off = mismatches(read_png(dir, noisy.get(), no_turn()), pat);
  EXPECT_GE(off, 0);
  EXPECT_LT(off, pat.w * pat.h / 20);
}

// A page with rows of cells like a printed block, turned by a known angle
// (Leptonica turns clockwise for a positive angle): the skew found has the
// angle's size and direction, and turning it back brings the cells home.
TEST(Skew, MeasuredAndRemovedBothWays) {
  const Pattern pat(640, 480, 21);
  TempDir dir;
  for (double deg : {-10.0, -4.0, 2.5, 7.0}) {
    const support::Pixp gray = pat.gray();
    const support::Pixp turned(pixRotate(gray.get(), static_cast<l_float32>(deg * M_PI / 180.0), L_ROTATE_AREA_MAP,
                                         L_BRING_IN_WHITE, 0, 0));
    const BitmapPage as_is = read_png(dir, turned.get(), no_turn());
    const BitmapPage page = read_png(dir, turned.get(), FrontEndOptions{});
    ASSERT_TRUE(page.skew_measured) << deg;
    EXPECT_NEAR(page.skew, deg, 0.15) << deg;
    EXPECT_TRUE(page.straightened) << deg;
    // Corners turned out of the page and back are lost, and edges move by
    // a pixel; the cells themselves must be where they were.
    const long before = mismatches(as_is, pat), after = mismatches(page, pat);
    EXPECT_LT(after, pat.w * pat.h / 25) << deg;
    EXPECT_LT(after * 4, before) << deg;
  }
}

// A page straight to within the reader's own tolerance is not turned: a turn
// would only soften the cells.
TEST(Skew, AStraightPageStaysAsItIs) {
  const Pattern pat(640, 480, 22);
  TempDir dir;
  const BitmapPage page = read_png(dir, pat.gray().get(), FrontEndOptions{});
  EXPECT_FALSE(page.straightened);
  EXPECT_EQ(mismatches(page, pat), 0);
}

// In the line store a dark pixel is ink (1) and paper 0, as a PCX's set bit;
// -i turns both round, and the outside reads as the PCX outside does.
TEST(BitmapStore, DarkIsInkAndXorflagInverts) {
  const Pattern pat(96, 64, 13);
  TempDir dir;
  const BitmapPage page = read_png(dir, pat.gray().get(), no_turn());
  LineStore store;
  ASSERT_TRUE(store_from_page(store, page));
  ASSERT_EQ(store.picturex, pat.w);
  ASSERT_EQ(store.picturey, pat.h);
  long wrong = 0, wrong_inverted = 0;
  for (int y = 0; y < pat.h; ++y)
    for (int x = 0; x + 1 < pat.w; ++x) wrong += getpixel(store, x, y) != pat.at(x, y);
  store.xorflag = 1;
  for (int y = 0; y < pat.h; ++y)
    for (int x = 0; x + 1 < pat.w; ++x) wrong_inverted += getpixel(store, x, y) != 1 - pat.at(x, y);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(wrong_inverted, 0);
  EXPECT_EQ(getpixel(store, -1, 0), 0);
  store.xorflag = 0;
  EXPECT_EQ(getpixel(store, pat.w - 1, 0), 1);
}

}  // namespace
}  // namespace zorbel
