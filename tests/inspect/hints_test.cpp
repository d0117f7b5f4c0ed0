// The debug view's hints on inputs that cannot work: each cause alone gives
// its hint, and a scan that reads well gives none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorbel/inspect.hpp"
#include "zorbel/look.hpp"

namespace zorbel::test {
namespace {

namespace zi = zorbel::inspect;

// A block whose XSYNC row was measured with marks `pitch` pixels apart, and
// the reader's result for it.
TraceBlock block_at_pitch(double pitch, int result) {
  TraceBlock b;
  // The marks run from x = 100 along y = 50, and each x is cut to a whole pixel after the
  // multiplication, so a fractional pitch does not add up an error. Pitch 15 gives 100, 115, and
  // so on up to 1345 for the 84th mark.
  for (int i = 0; i < 84; ++i) b.xsync.push_back({static_cast<int>(100 + i * pitch), 50, false});
  // Result 0 stands for an accepted block. The rows below use 2 for one that was located but not
  // read.
  b.result = result;
  return b;
}

zi::ScanInfo pcx(int bits, int planes) {
  // The fields not set here keep the defaults of ScanInfo, so the bits and planes are the only
  // things a PCX row varies.
  zi::ScanInfo s;
  s.pcx_bits = bits;
  s.pcx_planes = planes;
  return s;
}

zi::ScanInfo png(int dpi) {
  // A dpi of 0 stands for a file that does not tell its resolution. The hints must then do without
  // it.
  zi::ScanInfo s;
  s.kind = ImageKind::png;
  s.source_depth = 8;
  s.dpi = dpi;
  return s;
}

TEST(Hints, EachCauseAloneGivesItsHint) {
  struct Case {
    const char* what;
    zi::ScanInfo info;
    std::vector<TraceBlock> blocks;
    bool inverted;
    // Blocks accepted when the page is read in the opposite polarity. The rows whose block reads
    // pass -1, except one that passes 3 to show that the count then raises no hint.
    int accepted_other;
    std::vector<std::vector<std::string>> want;  // per hint in order, parts of its text; none when empty
  };
  // The number of hints is checked as well as their text, so a row also proves that no other cause
  // speaks up. The 8-bit, 3-plane PCX gets two hints, bits before planes. For marks far apart,
  // 1600 dpi against the advised 400 is a factor of 4 each way, hence a page 4 * 4 = 16 times
  // smaller. With no block located there is no pitch to judge, and the resolution alone decides:
  // 72 dpi gives a hint, 300 dpi and an unknown one do not.
  const std::vector<Case> cases = {
      {"a clean scan", png(400), {block_at_pitch(15, 0)}, false, -1, {}},
      {"a clean PCX", pcx(1, 1), {block_at_pitch(15, 0)}, false, -1, {}},
      {"an 8-bit PCX", pcx(8, 1), {}, false, 0, {{"a PCX of 8 bits per pixel", "save the scan black and white (1 bit)",
                                                  "or give zorbel the PNG, TIFF or JPEG"}}},
      {"a 3-plane PCX", pcx(8, 3), {}, false, 0,
       {{"a PCX of 8 bits per pixel"}, {"a PCX of 3 planes (colour)", "1 plane"}}},
      {"reads only inverted", png(400), {block_at_pitch(15, 2)}, false, 4,
       {{"no block reads as the page is, 4 inverted: mit -i versuchen"}}},
      {"reads only without -i", png(400), {}, true, 2, {{"no block reads with -i, 2 without it: ohne -i versuchen"}}},
      {"reads neither way", png(400), {block_at_pitch(15, 2)}, false, 0, {}},
      {"reads as it is: the other way is not asked", png(400), {block_at_pitch(15, 0)}, false, 3, {}},
      {"marks too close", png(100), {block_at_pitch(4, 2)}, false, 0,
       {{"the marks are 4.0 pixels apart, too few for a blurred scan (11 or more read well): scan at 300 dpi or more"}}},
      {"marks too close, resolution unknown", png(0), {block_at_pitch(5, 2)}, false, 0,
       {{"the marks are 5.0 pixels apart"}}},
      {"marks far apart", png(1600), {block_at_pitch(60, 0)}, false, -1,
       {{"the marks are 60 pixels apart, far more than the reader needs: 400 dpi reads as well, with a page 16 "
         "times smaller"}}},
      {"nothing located at 72 dpi", png(72), {}, false, 0,
       {{"scanned at 72 dpi, far from the 400 dpi the pages are printed for"}}},
      {"nothing located at 300 dpi", png(300), {}, false, 0, {}},
      {"nothing located, resolution unknown", png(0), {}, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace trace;
    trace.blocks = c.blocks;
    // A default PageLook is unmeasured and adds no hints, so what comes back stems from the file,
    // the trace and the two polarity arguments.
    const std::vector<std::string> got = zi::hints(c.info, trace, c.inverted, c.accepted_other, PageLook{});
    // This has to be an ASSERT, because the loop below uses the index of got for c.want too.
    ASSERT_EQ(got.size(), c.want.size()) << (got.empty() ? "" : got[0]);
    for (std::size_t i = 0; i < got.size(); ++i)
      for (const std::string& part : c.want[i]) EXPECT_NE(got[i].find(part), std::string::npos) << got[i];
  }
}

// A page's look as zorbel-inspect measures it, set by hand.
PageLook level_page() {
  // The base for the looks below: values that raise no hint, as the first row of the next test
  // shows. Each variant then changes just the fields of one cause.
  PageLook l;
  l.measured = true;
  l.ink_share = 0.35;
  l.pitch = 12;
  l.frame_pitch = 12;
  l.skew_measured = true;
  l.upright = 30;
  return l;
}

// The look's causes come after the hints from the reading, in zorbel's own
// words, but not where a hint from the reading already names them.
TEST(Hints, TheLooksCausesFollowUnlessAlreadyNamed) {
  struct Case {
    const char* what;
    PageLook look;
    std::vector<TraceBlock> blocks;
    int accepted_other;
    std::vector<std::string> want;  // per hint, a part of its text
  };
  // The two skews lie on either side of what the reader copes with by itself: 7 degrees is tried
  // on a page that fails, 2 degrees both on one that reads and on one that does not.
  PageLook turned = level_page();
  turned.skew = 7;
  PageLook slightly = level_page();
  slightly.skew = 2;
  PageLook inverted = level_page();
  // The ink share is mirrored, 1 - 0.35 = 0.65, and the edges of the page are all ink.
  inverted.ink_share = 0.65;
  inverted.border_ink = 1;
  PageLook coarse = level_page();
  coarse.pitch = coarse.frame_pitch = 4;
  PageLook faint = level_page();
  faint.gray.measured = true;
  // Ink and paper are only 147 - 136 = 11 grey levels apart, with a noise of 5.
  faint.gray.ink = 136;
  faint.gray.paper = 147;
  faint.gray.noise = 5;
  // Skew of 2 degrees is reported only when nothing was read. In the inverted and coarse pairs the
  // same look is used twice: where the reading already gives the cause, its wording stands alone,
  // and otherwise the look's own German text appears.
  const std::vector<Case> cases = {
      {"a level page that reads", level_page(), {block_at_pitch(12, 0)}, -1, {}},
      {"turned, nothing read", turned, {block_at_pitch(12, 2)}, 0, {"Seite um etwa 7 Grad gedreht"}},
      {"turned 2 degrees, read", slightly, {block_at_pitch(12, 0)}, -1, {}},
      {"turned 2 degrees, nothing read", slightly, {}, 0, {"Seite um etwa 2 Grad gedreht"}},
      {"inverted, read with -i", inverted, {}, 5, {"no block reads as the page is, 5 inverted"}},
      {"inverted, nor with -i", inverted, {}, 0, {"Bild wohl invertiert (mehr Schwarz als Weiß)"}},
      {"marks too close, seen by the reader", coarse, {block_at_pitch(4, 2)}, 0, {"the marks are 4.0 pixels apart"}},
      {"marks too close, seen in the look", coarse, {}, 0, {"Auflösung zu gering: Marken nur 4.0 Pixel weit"}},
      {"faint", faint, {}, 0, {"Kontrast zu schwach (Tinte 136, Papier 147 von 255)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace trace;
    trace.blocks = c.blocks;
    // A 400 dpi PNG raises no hint of its own, so each hint here comes from the trace, the count
    // for the other polarity or the look.
    const std::vector<std::string> got = zi::hints(png(400), trace, false, c.accepted_other, c.look);
    ASSERT_EQ(got.size(), c.want.size()) << (got.empty() ? "" : got[0]);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NE(got[i].find(c.want[i]), std::string::npos) << got[i];
  }
}

TEST(Hints, TheLooksMeasuresInTwoLines) {
  PageLook l = level_page();
  // The printed angle is the sum of both fields, 3 + 0.5 = 3.5 degrees.
  l.skew = 0.5;
  l.turned = 3;
  const std::string page_only = zi::look_lines(l);
  EXPECT_EQ(page_only,
            "page: 35 % ink (0 % along its edges), mark pitch 12.0 (frames 12.0), turned 3.5 degrees, block ends "
            "upright 30, upside down 0, sideways 0\n");
  // Once gray is measured a second line follows, and the page line before it must stay as it was.
  l.gray.measured = true;
  l.gray.ink = 20;
  l.gray.paper = 235;
  l.gray.threshold = 128;
  l.gray.noise = 2;
  l.gray.dark_share = 0.05;
  l.gray.darkest = 60;
  // 1.25 is an exact tie in binary, and the expected text has it as 1.2, not 1.3.
  l.gray.edge = 1.25;
  l.gray.edges = 900;
  EXPECT_EQ(zi::look_lines(l), page_only +
                                   "gray: ink 20, paper 235, split 128, noise 2.0, paper darker than the split in 5 % "
                                   "of the page (60 at the darkest), edges 1.2 pixels wide\n");
  // An unmeasured look gives no text at all, not a line of zeros.
  EXPECT_EQ(zi::look_lines(PageLook{}), "");
}

TEST(Hints, AcceptedBlocksCountsOnlyAcceptedOnes) {
  Trace trace;
  // Results 1 and 2 both count as not accepted, which leaves the first and the last block.
  trace.blocks = {block_at_pitch(15, 0), block_at_pitch(15, 1), block_at_pitch(15, 2), block_at_pitch(15, 0)};
  EXPECT_EQ(zi::accepted_blocks(trace), 2);
  EXPECT_EQ(zi::accepted_blocks(Trace{}), 0);
}

}  // namespace
}  // namespace zorbel::test
