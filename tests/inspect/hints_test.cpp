// The debug view's hints on inputs that cannot work: each cause alone gives
// its hint, and a scan that reads well gives none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorbel/inspect.hpp"

namespace zorbel::test {
namespace {

namespace zi = zorbel::inspect;

// A block whose XSYNC row was measured with marks `pitch` pixels apart, and
// the reader's result for it.
TraceBlock block_at_pitch(double pitch, int result) {
  TraceBlock b;
  // Each x is cut to a whole pixel, so a whole pitch keeps neighbours exactly that far apart:
  // pitch 15 gives 100, 115 and so on up to 1345. No mark is flagged as repaired, so all of them
  // count as measured.
  for (int i = 0; i < 84; ++i) b.xsync.push_back({static_cast<int>(100 + i * pitch), 50, false});
  b.result = result;
  return b;
}

zi::ScanInfo pcx(int bits, int planes) {
  // The kind stays at the ScanInfo default and no resolution is set, so the cases built here
  // differ from each other in depth and planes alone.
  zi::ScanInfo s;
  s.pcx_bits = bits;
  s.pcx_planes = planes;
  return s;
}

zi::ScanInfo png(int dpi) {
  // A dpi of 0 stands for an unknown resolution, as the cases below use it.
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
    int accepted_other;
    std::vector<std::vector<std::string>> want;  // per hint in order, parts of its text; none when empty
  };
  // A block result of 0 means accepted, and accepted_other is the count of blocks accepted in the
  // opposite polarity, which the hint text repeats. "Reads as it is" passes a count of 3 beside an
  // accepted block and still wants no hint, so an accepted block outranks the count.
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
    const std::vector<std::string> got = zi::hints(c.info, trace, c.inverted, c.accepted_other);
    // This must stop the test on a mismatch, because the loop below indexes want by the positions
    // of got. It also catches a surplus hint in the cases that want none.
    ASSERT_EQ(got.size(), c.want.size()) << (got.empty() ? "" : got[0]);
    // Hints are matched by position, so their order is fixed, but each part may stand anywhere in
    // its hint.
    for (std::size_t i = 0; i < got.size(); ++i)
      for (const std::string& part : c.want[i]) EXPECT_NE(got[i].find(part), std::string::npos) << got[i];
  }
}

TEST(Hints, AcceptedBlocksCountsOnlyAcceptedOnes) {
  Trace trace;
  // Results 1 and 2 sit between two zeros, so counting any finished block would give 4 and
  // stopping at the first refusal would give 1.
  trace.blocks = {block_at_pitch(15, 0), block_at_pitch(15, 1), block_at_pitch(15, 2), block_at_pitch(15, 0)};
  EXPECT_EQ(zi::accepted_blocks(trace), 2);
  EXPECT_EQ(zi::accepted_blocks(Trace{}), 0);
}

}  // namespace
}  // namespace zorbel::test
