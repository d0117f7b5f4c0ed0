// Blocks -> pages. Blocks go into columns, top to bottom, so that the
// reader's column search meets each of them: the first column is searched at
// x = width / 4, every next one at the middle of the last block read plus that
// block's inner width, and the search stops at width - 100.
#include <algorithm>

#include "zorbel/format.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recover.hpp"

namespace zorbel::print {

namespace {

int mm(double millimetres, int dpi) { return static_cast<int>(millimetres * dpi / 25.4 + 0.5); }

// From the paper's edge to the first column where the page label has two lines.
constexpr double kLabelRoomMm = 10.0;

PageSpec sized(int width, int height, int dpi) {
  PageSpec p;
  p.width = width;
  p.height = height;
  p.dpi = dpi;
  p.margin = mm(5.0, dpi);
  p.column_gap = mm(2.5, dpi);
  // From the middle of a block's bottom edge to the next block's top edge;
  // the feet under the mark columns reach into it (below).
  p.block_gap = mm(2.5, dpi);
  return p;
}

// A block's bottom edge runs bottom_step lower under the mark columns than
// in the middle (geometry.cpp). Those feet reach into the gap to the next
// block, which is measured from the middle as it always was, and the last
// block's into the bottom margin, as far as 4 mm from the paper's edge,
// where most printers still print (the label goes that far too). Blocks
// stand as they did before the step, and a page holds as much.
int body_height(const PrintLayout& lay, int nlines) { return block_height(lay, nlines) - lay.bottom_step; }
int feet_room(const PageSpec& page) { return std::max(0, page.margin - mm(4.0, page.dpi)); }

// Whether a block of nlines lines fits the column from y down.
bool fits(const PrintLayout& lay, const PageSpec& page, int y, int nlines) {
  return y + body_height(lay, nlines) <= page.height - page.margin &&
         y + block_height(lay, nlines) <= page.height - page.margin + feet_room(page);
}

// The frame's inner contour box relative to the block's left edge, as the
// reader's frame walk measures it on a clean print.
int inner_left(const PrintLayout& lay) { return lay.frame_side - 1; }
int inner_right(const PrintLayout& lay) { return block_width(lay) - lay.frame_side; }

// Where the reader probes column c + 1 after reading a block in column c.
int next_probe(const PrintLayout& lay, int column_left) {
  const int centre = column_left + (inner_left(lay) + inner_right(lay)) / 2;
  return centre + inner_right(lay) - inner_left(lay);
}

// A probe meets a column when it crosses the top edge an eighth of the block
// width inside the frame's inner box, where a skewed scan still has the edge.
bool meets(const PrintLayout& lay, int column_left, int x) {
  const int w = block_width(lay);
  return x > column_left + inner_left(lay) + w / 8 && x < column_left + inner_right(lay) - w / 8;
}

// Left edges of the columns the reader will search, in order. Columns are
// centred on the page when that keeps the first one under x = width / 4.
std::vector<int> column_lefts(const PrintLayout& lay, const PageSpec& page) {
  const int w = block_width(lay);
  const int room = page.width - 2 * page.margin;
  int n = page.columns > 0 ? page.columns : std::max(1, (room + page.column_gap) / (w + page.column_gap));
  std::vector<int> lefts;
  for (; n >= 1; --n) {
    const int total = n * w + (n - 1) * page.column_gap;
    // Centred; else the first column centred on x = width / 4 (no further
    // left than the margin, for a block wider than half the page); else as
    // far left as still meets that probe (for narrow blocks in many columns).
    int left = (page.width - total) / 2;
    // Room in the left margin for the page label (label.cpp: two lines from
    // kLabelRoomMm on, one from 8 mm): columns too wide for it centred move
    // right, as far as the right margin lets them.
    if (left < mm(kLabelRoomMm, page.dpi))
      left = std::max(left, std::min(mm(kLabelRoomMm, page.dpi), page.width - page.margin - total));
    if (!meets(lay, left, page.width / 4)) left = std::max(page.margin, page.width / 4 - w / 2);
    if (left + total > page.width - page.margin)
      left = std::max(page.margin, page.width / 4 - inner_right(lay) + w / 8 + 1);
    if (!meets(lay, left, page.width / 4)) continue;
    if (left < page.margin || left + total > page.width - page.margin) continue;
    lefts.clear();
    int probe = page.width / 4;
    bool ok = true;
    for (int c = 0; c < n && ok; ++c) {
      const int col = left + c * (w + page.column_gap);
      ok = meets(lay, col, probe) && probe < page.width - 100;
      lefts.push_back(col);
      probe = next_probe(lay, col);
    }
    if (ok) return lefts;
  }
  return {};
}

}  // namespace

PageSpec a4(int dpi) { return sized(mm(210.0, dpi), mm(297.0, dpi), dpi); }
PageSpec letter(int dpi) { return sized(static_cast<int>(8.5 * dpi + 0.5), 11 * dpi, dpi); }

int payload_for(const PrintLayout& lay, const PageSpec& page, int per_column) {
  per_column = std::max(1, per_column);
  // The last block's feet take what the margin cannot give them.
  const int feet = std::max(0, lay.bottom_step - feet_room(page));
  const int room = (page.height - 2 * page.margin - (per_column - 1) * page.block_gap - feet) / per_column;
  int lines = 3;
  while (body_height(lay, lines + 1) <= room) ++lines;
  const long payload = static_cast<long>(zorbel::format::kLineBytes) * (lines - 2) - 2;
  return static_cast<int>(std::clamp(payload, 1L, 65535L));
}

// Placed with dummy blocks of the full payload until a second page begins.
int blocks_per_page(const PrintLayout& lay, const PageSpec& page, int per_block) {
  const int nlines = zorbel::format::block_line_count(per_block);
  const int cols = page.width / block_width(lay) + 1;
  const int rows = page.height / block_height(lay, nlines) + 1;
  const std::vector<Slot> slots = place_blocks(lay, page, std::vector<int>(static_cast<size_t>(cols * rows + 1), nlines));
  return static_cast<int>(std::count_if(slots.begin(), slots.end(), [](const Slot& s) { return s.page == 0; }));
}

std::vector<Slot> place_blocks(const PrintLayout& lay, const PageSpec& page, const std::vector<int>& nlines,
                               int per_page) {
  std::vector<Slot> slots;
  const std::vector<int> lefts = column_lefts(lay, page);
  if (lefts.empty()) return slots;
  size_t column = lefts.size();  // forces a new page for the first block
  int y = 0;
  int pageno = -1;
  int on_page = 0;
  for (const int n : nlines) {
    if (!fits(lay, page, page.margin, n)) return {};  // a block taller than a page
    if (column < lefts.size() && !fits(lay, page, y, n)) {
      ++column;
      y = page.margin;
    }
    // A page full by count, though a shorter block would still fit: the
    // pages then follow from the print positions alone.
    if (column >= lefts.size() || (per_page > 0 && on_page == per_page)) {
      ++pageno;
      column = 0;
      y = page.margin;
      on_page = 0;
    }
    slots.push_back(Slot{pageno, lefts[column], y});
    y += body_height(lay, n) + page.block_gap;
    ++on_page;
  }
  return slots;
}

int position_page(const JobPlan& plan, size_t j) {
  // The reader's own function, from the numbers a recovery block's code line carries.
  recover::CodeLine where;
  where.per_page = plan.per_page;
  where.page_offset = plan.calibration ? 1 : 0;
  return j == 0 && plan.calibration ? 0 : recover::page_of(where, static_cast<int>(j) - where.page_offset);
}

int page_count(const std::vector<Slot>& slots) { return slots.empty() ? 0 : slots.back().page + 1; }

Bitmap draw_page(const PrintLayout& lay, const PageSpec& page, const std::vector<BlockSpec>& blocks,
                 const std::vector<Slot>& slots, std::vector<Placed>* placed) {
  Bitmap bm(page.width, page.height);
  for (size_t i = 0; i < blocks.size() && i < slots.size(); ++i) {
    const Placed pl = draw_block(bm, lay, slots[i].left, slots[i].top, block_lines(blocks[i]));
    if (placed != nullptr) placed->push_back(pl);
  }
  return bm;
}

std::vector<int> line_counts(const std::vector<BlockSpec>& blocks) {
  std::vector<int> n;
  n.reserve(blocks.size());
  for (const BlockSpec& b : blocks)
    n.push_back(std::max(b.min_lines, zorbel::format::block_line_count(static_cast<int>(b.payload.size()))));
  return n;
}

PagePlan layout_pages(const PrintLayout& lay, const PageSpec& page, const std::vector<BlockSpec>& blocks) {
  PagePlan plan;
  const std::vector<Slot> slots = place_blocks(lay, page, line_counts(blocks));
  if (slots.size() != blocks.size()) return plan;
  for (size_t from = 0; from < blocks.size();) {
    size_t to = from;
    while (to < blocks.size() && slots[to].page == slots[from].page) ++to;
    const std::vector<BlockSpec> on_page(blocks.begin() + static_cast<std::ptrdiff_t>(from),
                                         blocks.begin() + static_cast<std::ptrdiff_t>(to));
    const std::vector<Slot> where(slots.begin() + static_cast<std::ptrdiff_t>(from),
                                  slots.begin() + static_cast<std::ptrdiff_t>(to));
    plan.placed.emplace_back();
    plan.pages.push_back(draw_page(lay, page, on_page, where, &plan.placed.back()));
    from = to;
  }
  return plan;
}

}  // namespace zorbel::print
