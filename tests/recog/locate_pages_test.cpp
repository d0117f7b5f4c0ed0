// Location on clean printed pages: the column search meets every block of
// every column, and each is located where the printer put its marks.
#include <cstdlib>

#include "recog_fixture.hpp"

namespace zorbel::test {
namespace {

// Each case prints one page, loads its bitmap unchanged into a reader's store and runs the column
// search over it. The blocks found are then compared with the printer's own placement record,
// index by index. Frame boxes must agree exactly, marks within one pixel, and no mark may have
// needed a repair.
struct PageCase {
  // Becomes the suffix of the GoogleTest name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  int dpi;
  int pitch;
  int per_column;
};

class CleanPage : public ::testing::TestWithParam<PageCase> {};

// For a wanted 100, the values 99 to 101 pass. A miss does not end the test, so one run reports
// every mark that is off.
void expect_near(int got, int want, const char* what, size_t block) {
  EXPECT_LE(std::abs(got - want), 1) << what << " of block " << block << ": " << got << " vs " << want;
}

TEST_P(CleanPage, EveryBlockIsLocatedOnItsMarks) {
  const PageCase& c = GetParam();
  const zp::PrintLayout lay = zp::layout_for_pitch(c.pitch);
  const zp::PagePlan plan = printed_page(lay, zp::a4(c.dpi), c.per_column);
  ASSERT_EQ(plan.pages.size(), 1u);
  const std::vector<zp::Placed>& placed = plan.placed[0];
  // With one block per column this still demands a second column, so the search has to move
  // sideways.
  ASSERT_GE(placed.size(), 2u);

  TestReader t;
  zorbel::sim::store_from_bitmap(t.rd->store, plan.pages[0]);
  const std::vector<Found> found = search_page(*t.rd);
  // Must stop the test on a mismatch, since the loop indexes placed by positions in found.
  ASSERT_EQ(found.size(), placed.size());
  for (size_t i = 0; i < found.size(); ++i) {
    const Located& l = found[i].loc;
    const zp::Placed& p = placed[i];
    EXPECT_EQ(l.xmin, p.xmin) << i;
    EXPECT_EQ(l.xmax, p.xmax) << i;
    EXPECT_EQ(l.ymin, p.ymin) << i;
    EXPECT_EQ(l.ymax, p.ymax) << i;
    expect_near(l.xleftup, p.xleftup, "xleftup", i);
    expect_near(l.yleftup, p.yleftup, "yleftup", i);
    expect_near(l.xrightup, p.xrightup, "xrightup", i);
    expect_near(l.yrightup, p.yrightup, "yrightup", i);
    expect_near(l.xl, p.xl, "xl", i);
    expect_near(l.yl, p.yl, "yl", i);
    expect_near(l.xr, p.xr, "xr", i);
    expect_near(l.yr, p.yr, "yr", i);
    for (int k = 0; k < format::kXsyncCount; ++k) expect_near(found[i].xsync[static_cast<size_t>(k)], p.xsync[static_cast<size_t>(k)], "xsync", i);
    // A repaired mark can still land within a pixel of its place, so the position checks alone
    // would not reveal a repair.
    EXPECT_EQ(l.xerrcnt, 0) << i;
    EXPECT_EQ(l.lefterr, 0) << i;
    EXPECT_EQ(l.righterr, 0) << i;
    EXPECT_EQ(l.xlsync, l.xl) << i;
    EXPECT_EQ(l.xrsync, l.xr) << i;
  }
  // The last status text of a located block: its upper marks were found.
  EXPECT_GE(t.count("Linke und rechte Synchronmarke gefunden"), static_cast<int>(placed.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Pitches, CleanPage,
    ::testing::Values(PageCase{"p8_400dpi", 400, 8, 5}, PageCase{"p11_400dpi", 400, 11, 4},
                      PageCase{"p14_400dpi", 400, 14, 3}, PageCase{"p8_300dpi", 300, 8, 3},
                      PageCase{"p16_600dpi", 600, 16, 4}, PageCase{"p11_300dpi_one_per_column", 300, 11, 1}),
    [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace zorbel::test
