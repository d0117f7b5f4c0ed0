// Page layout against the reader's column search: the first column is probed
// at width / 4, each next one at the middle of the last block plus its inner
// width, and the sweep stops at width - 100 or when it stops moving right.
#include <gtest/gtest.h>

#include "zorbel/print.hpp"

namespace zp = zorbel::print;

namespace {

// The probe x of each column the driver would search on a page whose first
// block of every column is the one given (the driver uses the last block read,
// and all blocks of a column share its left edge).
std::vector<int> probes(const std::vector<zp::Placed>& firsts, int width) {
  std::vector<int> xs;
  int x = width / 4;
  int last = -1000;
  for (const zp::Placed& b : firsts) {
    if (x >= width - 100 || x <= last + 100) break;
    xs.push_back(x);
    last = x;
    x = (b.xmin + b.xmax) / 2 + (b.xmax - b.xmin);
  }
  if (x < width - 100 && x > last + 100) xs.push_back(x);  // a probe past the last column
  return xs;
}

std::vector<zp::Placed> column_heads(const std::vector<zp::Placed>& placed) {
  std::vector<zp::Placed> heads;
  for (const zp::Placed& p : placed)
    if (heads.empty() || p.left != heads.back().left) heads.push_back(p);
  return heads;
}

// The bottom margin holds a block down to the middle of its bottom edge; its
// feet (the edge under the mark columns) may reach into it, leaving the
// 4 mm from the paper's edge that most printers print.
void expect_inside_bottom(const zp::Placed& b, const zp::PrintLayout& lay, const zp::PageSpec& page) {
  EXPECT_LE(b.bottom_middle + lay.frame_bottom, page.height - page.margin);
  EXPECT_LE(b.top + b.height, page.height - static_cast<int>(4.0 * page.dpi / 25.4 + 0.5));
}

}  // namespace

struct PageCase {
  const char* name;
  zp::PageSpec page;
  int pitch;
};

class PageLayout : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageLayout, EveryColumnIsMetByTheSearchAndBlocksStayApart) {
  const PageCase& pc = GetParam();
  const zp::PrintLayout lay = zp::layout_for_pitch(pc.pitch);
  const int per = zp::payload_for(lay, pc.page, 4);
  std::vector<uint8_t> data(static_cast<size_t>(per) * 30 + 17, 0x5A);
  const auto blocks = zp::split_file({"F", "BIN", false}, data, per);
  const zp::PagePlan plan = zp::layout_pages(lay, pc.page, blocks);
  ASSERT_FALSE(plan.pages.empty());

  size_t drawn = 0;
  for (size_t pg = 0; pg < plan.pages.size(); ++pg) {
    const auto& placed = plan.placed[pg];
    drawn += placed.size();
    for (size_t i = 0; i < placed.size(); ++i) {
      const zp::Placed& a = placed[i];
      EXPECT_GE(a.left, pc.page.margin);
      EXPECT_GE(a.top, pc.page.margin);
      EXPECT_LE(a.left + a.width, pc.page.width - pc.page.margin);
      expect_inside_bottom(a, lay, pc.page);
      for (size_t j = i + 1; j < placed.size(); ++j) {
        const zp::Placed& b = placed[j];
        const bool apart = a.left + a.width + 10 < b.left || b.left + b.width + 10 < a.left ||
                           a.top + a.height + 10 < b.top || b.top + b.height + 10 < a.top;
        EXPECT_TRUE(apart) << "blocks " << i << " and " << j << " on page " << pg;
        // Blocks of a column keep the gap from the middle of the bottom edge.
        if (b.left == a.left && b.top > a.top) {
          EXPECT_GE(b.top - (a.bottom_middle + lay.frame_bottom), pc.page.block_gap) << i << " " << j;
        }
      }
    }
    // Each column head is met by its probe inside the frame, away from the corners.
    const auto heads = column_heads(placed);
    const auto xs = probes(heads, pc.page.width);
    ASSERT_GE(xs.size(), heads.size()) << "page " << pg;
    for (size_t c = 0; c < heads.size(); ++c) {
      EXPECT_GT(xs[c], heads[c].xmin + heads[c].width / 8) << "column " << c;
      EXPECT_LT(xs[c], heads[c].xmax - heads[c].width / 8) << "column " << c;
    }
  }
  EXPECT_EQ(drawn, blocks.size());
  // All pages but the last have every column in use.
  const size_t columns = column_heads(plan.placed[0]).size();
  EXPECT_GE(columns, 2u);
  for (size_t pg = 0; pg + 1 < plan.pages.size(); ++pg) EXPECT_EQ(column_heads(plan.placed[pg]).size(), columns);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PageLayout,
                         ::testing::Values(PageCase{"a4_400", zp::a4(400), 11}, PageCase{"a4_400_dense", zp::a4(400), 8},
                                           PageCase{"letter_400", zp::letter(400), 11},
                                           PageCase{"a4_600", zp::a4(600), 16}, PageCase{"a4_300", zp::a4(300), 8},
                                           PageCase{"letter_600", zp::letter(600), 17}),
                         [](const ::testing::TestParamInfo<PageCase>& tp) { return std::string(tp.param.name); });

TEST(PageLayout, PageSizesAtTheirResolution) {
  EXPECT_EQ(zp::a4(400).width, 3307);
  EXPECT_EQ(zp::a4(400).height, 4677);
  EXPECT_EQ(zp::letter(400).width, 3400);
  EXPECT_EQ(zp::letter(400).height, 4400);
}

// A column of blocks down to the middle of their bottom edges, with the gaps
// between them, fills the page inside its margins but for less than a pitch.
TEST(PageLayout, PayloadForFillsAColumn) {
  const zp::PrintLayout lay;
  const zp::PageSpec page = zp::a4(400);
  ASSERT_LE(lay.bottom_step, page.margin - static_cast<int>(4.0 * page.dpi / 25.4 + 0.5)) << "the feet fit the margin";
  for (int per_column : {1, 2, 4, 6}) {
    const int room = (page.height - 2 * page.margin - (per_column - 1) * page.block_gap) / per_column;
    const int c = zp::payload_for(lay, page, per_column);
    const int h = zp::block_height(lay, 2 + (c + 2 + 17) / 18) - lay.bottom_step;
    EXPECT_LE(h, room) << per_column;               // the blocks fit the column
    EXPECT_GT(h, room - lay.pitch) << per_column;   // and leave less than a pitch unused
  }
}

TEST(PageLayout, ABlockTallerThanThePageGivesNoPages) {
  const zp::PrintLayout lay;
  std::vector<uint8_t> data(65535, 1);
  const auto blocks = zp::split_file({"F", "BIN", false}, data, 65535);
  EXPECT_TRUE(zp::layout_pages(lay, zp::a4(400), blocks).pages.empty());
}

// The printer's default and dense preset at the resolutions it offers: every
// column head is met by the search away from its corners, the default puts
// two columns on A4 and Letter, and the dense preset four, its first column
// pushed left of centre so that the probe at width / 4 still meets it.
TEST(PageLayout, PresetsAreMetByTheSearchWithTheirColumns) {
  struct Preset {
    const char* name;
    zp::PrintLayout lay;
    zp::PageSpec page;
    size_t columns;
  };
  const Preset presets[] = {
      {"default_a4_400", zp::layout_for_dpi(400), zp::a4(400), 2},
      {"default_letter_400", zp::layout_for_dpi(400), zp::letter(400), 2},
      {"default_a4_600", zp::layout_for_dpi(600), zp::a4(600), 2},
      {"default_a4_300", zp::layout_for_dpi(300), zp::a4(300), 2},
      {"dense_a4_400", zp::dense_layout(400), zp::a4(400), 4},
      {"dense_letter_400", zp::dense_layout(400), zp::letter(400), 4},
      {"dense_a4_600", zp::dense_layout(600), zp::a4(600), 4},
  };
  for (const Preset& p : presets) {
    SCOPED_TRACE(p.name);
    const int per = zp::payload_for(p.lay, p.page, p.lay.per_column);
    std::vector<uint8_t> data(static_cast<size_t>(per) * 40, 0x3C);
    const zp::PagePlan plan = zp::layout_pages(p.lay, p.page, zp::split_file({"F", "BIN", false}, data, per));
    ASSERT_FALSE(plan.pages.empty());
    const auto heads = column_heads(plan.placed[0]);
    EXPECT_EQ(heads.size(), p.columns);
    EXPECT_EQ(plan.placed[0].size(), p.columns * static_cast<size_t>(p.lay.per_column));
    const auto xs = probes(heads, p.page.width);
    ASSERT_GE(xs.size(), heads.size());
    for (size_t c = 0; c < heads.size(); ++c) {
      EXPECT_GT(xs[c], heads[c].xmin + heads[c].width / 8) << "column " << c;
      EXPECT_LT(xs[c], heads[c].xmax - heads[c].width / 8) << "column " << c;
    }
    const zp::Placed& last = plan.placed[0].back();
    EXPECT_LE(last.left + last.width, p.page.width - p.page.margin);
    expect_inside_bottom(last, p.lay, p.page);
  }
}

// A block wider than half the page cannot be centred on x = width / 4 inside
// the margin: it stands at the margin, in one column, still met by the probe.
TEST(PageLayout, ABlockWiderThanHalfThePageStandsAtTheMargin) {
  const zp::PageSpec page = zp::a4(400);
  for (int pitch : {18, 20, 26}) {
    SCOPED_TRACE(pitch);
    const zp::PrintLayout lay = zp::layout_for_pitch(pitch);
    ASSERT_GT(zp::block_width(lay), page.width / 2 - 2 * page.margin);
    const int per = zp::payload_for(lay, page, lay.per_column);
    std::vector<uint8_t> data(static_cast<size_t>(per) * 9, 0x3C);
    const zp::PagePlan plan = zp::layout_pages(lay, page, zp::split_file({"F", "BIN", false}, data, per));
    ASSERT_FALSE(plan.pages.empty());
    const auto heads = column_heads(plan.placed[0]);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].left, page.margin);
    const auto xs = probes(heads, page.width);
    ASSERT_GE(xs.size(), 1u);
    EXPECT_GT(xs[0], heads[0].xmin + heads[0].width / 8);
    EXPECT_LT(xs[0], heads[0].xmax - heads[0].width / 8);
  }
}
