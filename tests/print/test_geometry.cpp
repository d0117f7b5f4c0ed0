// A drawn block read back by a small sampler of its own: cell centres from
// the layout numbers, ink by the reader's 3 x 3 vote at level 8.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "zorbel/format.hpp"
#include "zorbel/recog.hpp"
#include "zorbel/image.hpp"
#include "zorbel/print.hpp"
#include "zorbel/sim.hpp"

namespace zp = zorbel::print;
namespace L = zorbel::format;

namespace {

zp::BlockSpec spec_with(size_t payload, uint32_t seed) {
  zp::BlockSpec s;
  s.name = "PAGE";
  s.ext = "BIN";
  s.file_size = static_cast<uint32_t>(payload);
  s.per_block = static_cast<uint16_t>(payload);
  s.total = 1;
  s.number = 1;
  for (size_t i = 0; i < payload; ++i) {
    seed = seed * 1103515245u + 12345u;
    s.payload.push_back(static_cast<uint8_t>(seed >> 16));
  }
  return s;
}

struct Drawn {
  zp::Bitmap page;
  zp::Placed placed;
  std::vector<zp::LineBytes> lines;
  zorbel::LineStore store;
};

Drawn draw(const zp::PrintLayout& lay, size_t payload) {
  Drawn d;
  d.lines = zp::block_lines(spec_with(payload, 7));
  d.page = zp::Bitmap(zp::block_width(lay) + 60, zp::block_height(lay, static_cast<int>(d.lines.size())) + 60);
  d.placed = zp::draw_block(d.page, lay, 30, 30, d.lines);
  zorbel::sim::store_from_bitmap(d.store, d.page);
  return d;
}

int ink(Drawn& d, int x, int y) { return zorbel::getpoint(d.store, x, y, zorbel::kInkLevel); }

}  // namespace

class PrintedBlock : public ::testing::TestWithParam<int> {};

// Every cell reads back as printed, on every line, at several pitches.
TEST_P(PrintedBlock, CellsReadBackByTheVote) {
  const zp::PrintLayout lay = zp::layout_for_pitch(GetParam());
  Drawn d = draw(lay, 100);
  const int pitch = lay.pitch;
  const int x0 = 30 + lay.frame_side + lay.gap_side + lay.mark / 2;
  const int ybar = 30 + lay.frame_top + lay.gap_top + lay.bar / 2;
  ASSERT_EQ(d.placed.xl, x0);
  ASSERT_EQ(d.placed.yleftup, ybar);
  for (size_t n = 0; n < d.lines.size(); ++n) {
    const int y = ybar + 2 * pitch + static_cast<int>(n / 2) * pitch + (n % 2 ? pitch / 2 : 0);
    ASSERT_EQ(d.placed.line_y[n], y);
    zorbel::print::LineBytes got{};
    for (int p = L::kFirstDataCell; p <= L::kLastDataCell; ++p) {
      const int x = x0 + (p / 2) * pitch + (p % 2 ? pitch / 2 : 0);
      const int bit = p - L::kFirstDataCell;
      if (!ink(d, x, y)) got[bit / 8] = static_cast<uint8_t>(got[bit / 8] | (0x80 >> (bit % 8)));
    }
    EXPECT_EQ(got, d.lines[n]) << "line " << n;
    // Nothing at 1, 2, 163, 165; the line-sync cell marked on odd positions only.
    for (int p : {1, 2, 163, 165})
      EXPECT_EQ(ink(d, x0 + (p / 2) * pitch + (p % 2 ? pitch / 2 : 0), y), 0) << "line " << n << " cell " << p;
    EXPECT_EQ(ink(d, d.placed.cell_x[L::kLineSyncCell], y), static_cast<int>(n % 2)) << "line " << n;
  }
}

// Marks are where the reader looks for them and never touch their neighbours.
TEST_P(PrintedBlock, MarksAreSeparateAndAligned) {
  const zp::PrintLayout lay = zp::layout_for_pitch(GetParam());
  Drawn d = draw(lay, 40);
  const zp::Placed& pl = d.placed;
  // The XSYNC row: 84 marks one pitch apart with paper between them.
  for (int k = 0; k < L::kXsyncCount; ++k) {
    EXPECT_EQ(pl.xsync[k], pl.xl + k * lay.pitch);
    EXPECT_EQ(ink(d, pl.xsync[k], pl.yl), 1) << k;
    if (k < L::kXsyncCount - 1) {
      EXPECT_EQ(ink(d, pl.xsync[k] + lay.pitch / 2, pl.yl), 0) << k;
    }
  }
  EXPECT_EQ(pl.xsync[83], pl.xr);
  // Upper marks straight above the main marks, one pitch up, paper between.
  EXPECT_EQ(pl.xleftup, pl.xl);
  EXPECT_EQ(pl.xrightup, pl.xr);
  EXPECT_EQ(pl.yl - pl.yleftup, lay.pitch);
  EXPECT_EQ(ink(d, pl.xl, pl.yleftup + lay.pitch / 2), 0);
  // Along the sync bar's line: frame, paper, upper mark, paper, bar ... bar, paper, upper mark, paper, frame.
  std::string row;
  for (int x = pl.xmin; x <= pl.xmax; ++x) {
    const char c = ink(d, x, pl.yleftup) ? '#' : '.';
    if (row.empty() || row.back() != c) row += c;
  }
  EXPECT_EQ(row, "#.#.#.#.#");
  // The line-mark columns: one mark per pitch, paper between, down to the last pair.
  for (int j = 1; j <= pl.pairs; ++j) {
    EXPECT_EQ(ink(d, pl.xl, pl.yl + j * lay.pitch), 1);
    EXPECT_EQ(ink(d, pl.xr, pl.yr + j * lay.pitch), 1);
    EXPECT_EQ(ink(d, pl.xl, pl.yl + j * lay.pitch - lay.pitch / 2), 0);
  }
  // Below the last pair: paper, then the frame's bottom edge at ymax.
  const int last = pl.yl + pl.pairs * lay.pitch;
  EXPECT_GT(pl.ymax - last, 10);
  for (int y = last + lay.mark; y < pl.ymax; ++y) EXPECT_EQ(ink(d, pl.xl, y), 0) << y;
  EXPECT_EQ(ink(d, pl.xl, pl.ymax), 1);
}

// The reader's next search in the column starts at the lowest row of the
// frame's inside (ymax), in the middle column. The inside, flooded from below
// the top edge by the vote, is closed and ends at ymax - 1 under the mark
// columns only; in the middle column that row and every one below it is
// paper (the notch, then the paper under the block), and the edge above it
// is the bottom edge's middle, frame_bottom thick.
TEST_P(PrintedBlock, TheSearchGoesOnBelowTheBottomEdge) {
  const zp::PrintLayout lay = zp::layout_for_pitch(GetParam());
  Drawn d = draw(lay, 100);
  const zp::Placed& pl = d.placed;
  const int w = d.page.width, h = d.page.height;
  std::vector<char> seen(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  std::vector<std::pair<int, int>> todo{{(pl.xmin + pl.xmax) / 2, pl.ymin + 1}};
  int lowest = 0, top = h, left = w, right = 0;
  bool leaks = false;
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    if (x < 0 || y < 0 || x >= w || y >= h) {
      leaks = true;
      continue;
    }
    char& s = seen[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    if (s || ink(d, x, y)) continue;
    s = 1;
    lowest = std::max(lowest, y);
    top = std::min(top, y);
    left = std::min(left, x);
    right = std::max(right, x);
    todo.insert(todo.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
  }
  ASSERT_FALSE(leaks) << "the frame is closed";
  EXPECT_EQ(top, pl.ymin + 1);
  EXPECT_EQ(lowest, pl.ymax - 1);
  EXPECT_EQ(left, pl.xmin + 1);
  EXPECT_EQ(right, pl.xmax - 1);
  // The lowest row of the inside lies around the mark columns, not between them.
  for (int x = pl.notch_left; x < pl.notch_right; ++x)
    EXPECT_FALSE(seen[static_cast<size_t>(pl.ymax - 1) * static_cast<size_t>(w) + static_cast<size_t>(x)]) << x;
  const int xc = (pl.xmin + pl.xmax) / 2;
  EXPECT_LT(pl.notch_left, xc - pl.width / 4);
  EXPECT_GT(pl.notch_right, xc + pl.width / 4);
  for (int y = pl.ymax; y < h; ++y) ASSERT_EQ(ink(d, xc, y), 0) << "row " << y;
  for (int y = pl.bottom_middle; y < pl.bottom_middle + lay.frame_bottom; ++y) EXPECT_EQ(ink(d, xc, y), 1) << y;
  EXPECT_EQ(ink(d, xc, pl.bottom_middle - 1), 0);
  EXPECT_GE(pl.ymax - (pl.bottom_middle + lay.frame_bottom), 2) << "paper between the edge and the search's start";
  EXPECT_LE(pl.ymax - (pl.bottom_middle + lay.frame_bottom), 10) << "the edge is never taken for the sync bar";
}

INSTANTIATE_TEST_SUITE_P(Pitches, PrintedBlock, ::testing::Values(8, 9, 10, 11, 12, 14, 17));

TEST(PrintedBlockSize, PairsCoverTheLastLine) {
  const zp::PrintLayout lay;
  // c payload bytes -> lines; the last line needs pair lines / 2 + 1.
  for (size_t c : {0, 16, 17, 18, 34, 35}) {
    Drawn d = draw(lay, c);
    const int nlines = static_cast<int>(d.lines.size());
    EXPECT_EQ(d.placed.pairs, nlines / 2 + 1) << c;
    EXPECT_LT(d.placed.line_y.back(), d.placed.yl + d.placed.pairs * lay.pitch + 1) << c;
    EXPECT_EQ(d.placed.height, zp::block_height(lay, nlines));
  }
}

// The default with recovery blocks at every resolution from 364 dpi on: dots
// as large as the half steps between cells, so that a line of marked cells
// is one run of ink as long as its dots together (neighbours touch, none
// overlaps), across and down; and three columns on A4 and on Letter.
TEST(RecoveryLayout, DotsTouchWithoutOverlapInThreeColumns) {
  for (int dpi : {364, 400, 450, 500, 600, 800, 1200}) {
    SCOPED_TRACE(dpi);
    const zp::PrintLayout lay = zp::recovery_layout(dpi);
    ASSERT_GE(lay.pitch, 10);
    const int odd = lay.dot_odd > 0 ? lay.dot_odd : lay.dot;
    // Payload bytes 0: every data cell marked (a marked cell is a 0 bit).
    zp::BlockSpec s = spec_with(40, 1);
    std::fill(s.payload.begin(), s.payload.end(), 0);
    const std::vector<zp::LineBytes> lines = zp::block_lines(s);
    zp::Bitmap page(zp::block_width(lay) + 60, zp::block_height(lay, static_cast<int>(lines.size())) + 60);
    const zp::Placed pl = zp::draw_block(page, lay, 30, 30, lines);
    // Across line 2 (even), from the first data cell's dot to the last one's.
    const int y = pl.line_y[2];
    const int from = pl.cell_x[L::kFirstDataCell] - (L::kFirstDataCell % 2 ? odd : lay.dot) / 2;
    int to = from;
    while (page.get(to, y)) ++to;
    int widths = 0;
    for (int p = L::kFirstDataCell; p <= L::kLastDataCell; ++p) widths += p % 2 ? odd : lay.dot;
    EXPECT_EQ(to - from, widths);
    EXPECT_FALSE(page.get(from - 1, y));
    // Down the column of cell 4, over the data lines (the header lines are
    // not all zero).
    const int x = pl.cell_x[4];
    const int top = pl.line_y[2] - lay.dot / 2;
    int bottom = top;
    while (page.get(x, bottom)) ++bottom;
    int heights = 0;
    for (size_t n = 2; n + 1 < lines.size(); ++n) heights += n % 2 ? odd : lay.dot;
    EXPECT_GE(bottom - top, heights);
    for (const zp::PageSpec& paper : {zp::a4(dpi), zp::letter(dpi)}) {
      const int per = zp::payload_for(lay, paper, lay.per_column);
      EXPECT_EQ(zp::blocks_per_page(lay, paper, per), 3 * lay.per_column) << paper.width;
    }
  }
}
