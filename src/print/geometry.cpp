// Line bytes -> a drawn block. Every position follows the reader's layout:
//
//   left                                                         left + width
//   ┌───────────────────────────── top edge (frame_top) ─────────────────────┐
//   │ gap_top                                                                │
//   │   ■ gap_bar ▬▬▬▬▬▬▬▬▬▬▬▬▬▬ sync bar ▬▬▬▬▬▬▬▬▬▬▬▬▬▬ gap_bar ■          │ yb: upper marks
//   │   ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■ ■   │ yb + d: XSYNC row
//   │   ■      data cells 3..162                        sync       ■        │ pair 1: line 0
//   │          data cells                               sync                │ half-way: line 1
//   │   ■      ...                                                 ■        │ pair 2: line 2
//   │ gap_bottom                                                             │
//   │          ┌───────────── bottom edge, middle ─────────────┐             │ F
//   └──────────┘   notch: paper, open below                     └─────────────┘ F + bottom_step = ymax
//   gap_side between each side edge and the nearest mark column; the bottom
//   edge runs bottom_step lower under the mark columns (to gap_side right of
//   the left marks and left of the right ones) than in the middle.
//
// Why the step: the reader searches on down the column from the lowest row of
// the frame's inner contour (ymax), in the block's middle column. With a flat
// bottom edge that row is the edge itself; the search crosses it, walks the
// frame's outer contour, finds it reaching above the search start and rejects
// it as the image border ("Bildrand"), a failed attempt after every block.
// With the step the lowest inner row lies under the mark columns, and in the
// middle column it is paper below the edge: the search goes straight on to
// the next block's top edge.
//
// Cell position p lies at x0 + (p / 2) * d, plus d / 2 for odd p; line
// position n at yb + 2d + (n / 2) * d, plus d / 2 for odd n. The reader finds
// odd positions by halving between two even ones with truncation, so the
// half steps are truncated here too and a printed cell sits where it looks.
#include <algorithm>

#include "zorbel/format.hpp"
#include "zorbel/print.hpp"

namespace zorbel::print {

namespace L = zorbel::format;

namespace {

// Ink in [x, x + w) x [y, y + h), clipped to the page.
void ink(Bitmap& page, int x, int y, int w, int h) { page.fill(x, y, w, h); }

// A square of side `side` whose contour centre rounds to (cx, cy).
void square(Bitmap& page, int cx, int cy, int side) { ink(page, cx - side / 2, cy - side / 2, side, side); }

int cell_offset(const PrintLayout& lay, int p) { return (p / 2) * lay.pitch + (p % 2 ? lay.pitch / 2 : 0); }

// From the block's left edge to the centre of cell position 0.
int x0_offset(const PrintLayout& lay) { return lay.frame_side + lay.gap_side + lay.mark / 2; }

// From the block's top edge to the sync bar's centre line.
int bar_offset(const PrintLayout& lay) { return lay.frame_top + lay.gap_top + lay.bar / 2; }

// Line-mark pairs a block of `nlines` lines needs: the reader reads a mark
// line n in the step that finds pair n / 2 + 1, and a half-way line n in the
// step that finds pair (n + 3) / 2; for the last line n = nlines - 1 both
// come to nlines / 2 + 1.
int pairs_for(int nlines) { return nlines / 2 + 1; }

}  // namespace

int block_width(const PrintLayout& lay) {
  const int right_mark_end = x0_offset(lay) + cell_offset(lay, L::kRightEnd) - lay.mark / 2 + lay.mark;
  return right_mark_end + lay.gap_side + lay.frame_side;
}

int block_height(const PrintLayout& lay, int nlines) {
  const int last_pair = bar_offset(lay) + lay.pitch + pairs_for(nlines) * lay.pitch;
  const int bottom_edge = last_pair - lay.mark / 2 + lay.mark + lay.gap_bottom;
  return bottom_edge + lay.bottom_step + lay.frame_bottom;
}

Placed draw_block(Bitmap& page, const PrintLayout& lay, int left, int top, const std::vector<LineBytes>& lines) {
  const int nlines = static_cast<int>(lines.size());
  Placed pl;
  pl.left = left;
  pl.top = top;
  pl.width = block_width(lay);
  pl.height = block_height(lay, nlines);
  pl.pairs = pairs_for(nlines);
  const int d = lay.pitch;
  const int x0 = left + x0_offset(lay);
  const int yb = top + bar_offset(lay);
  for (int p = 0; p < L::kCellPositions; ++p) pl.cell_x[p] = x0 + cell_offset(lay, p);
  const int xright = pl.cell_x[L::kRightEnd];

  // Frame: one connected region; the reader walks its inner contour. The
  // bottom band is drawn whole, then opened: pockets of the inside reach down
  // by the step around the mark columns, and the notch below the middle
  // leaves the edge there frame_bottom thick, walls as thick at its ends.
  const int edge = top + pl.height - lay.frame_bottom - lay.bottom_step;  // F: the middle's top row
  const int pocket_left = x0 - lay.mark / 2 + lay.mark + lay.gap_side;    // end of the left pocket
  const int pocket_right = xright - lay.mark / 2 - lay.gap_side;          // start of the right one
  ink(page, left, top, pl.width, lay.frame_top);
  ink(page, left, edge, pl.width, lay.bottom_step + lay.frame_bottom);
  ink(page, left, top, lay.frame_side, pl.height);
  ink(page, left + pl.width - lay.frame_side, top, lay.frame_side, pl.height);
  page.fill(left + lay.frame_side, edge, pocket_left - left - lay.frame_side, lay.bottom_step, 0);
  page.fill(pocket_right, edge, left + pl.width - lay.frame_side - pocket_right, lay.bottom_step, 0);
  pl.bottom_middle = edge;
  pl.notch_left = pocket_left + lay.frame_bottom;
  pl.notch_right = pocket_right - lay.frame_bottom;
  page.fill(pl.notch_left, edge + lay.frame_bottom, pl.notch_right - pl.notch_left, lay.bottom_step, 0);
  pl.xmin = left + lay.frame_side - 1;
  pl.xmax = left + pl.width - lay.frame_side;
  pl.ymin = top + lay.frame_top - 1;
  pl.ymax = edge + lay.bottom_step;

  // Sync bar between the upper marks, with paper on both sides of it.
  const int bar_from = x0 - lay.mark / 2 + lay.mark + lay.gap_bar;
  const int bar_to = xright - lay.mark / 2 - lay.gap_bar;  // exclusive
  ink(page, bar_from, yb - lay.bar / 2, bar_to - bar_from, lay.bar);
  square(page, x0, yb, lay.mark);
  square(page, xright, yb, lay.mark);
  pl.xleftup = x0;
  pl.yleftup = yb;
  pl.xrightup = xright;
  pl.yrightup = yb;

  // XSYNC row one pitch below; its first and last marks are the main marks.
  const int ysync = yb + d;
  for (int k = 0; k < L::kXsyncCount; ++k) {
    pl.xsync[k] = pl.cell_x[2 * k];
    square(page, pl.xsync[k], ysync, lay.mark);
  }
  pl.xl = x0;
  pl.yl = ysync;
  pl.xr = xright;
  pl.yr = ysync;

  // Line-mark pairs, one pitch apart below the XSYNC row.
  for (int j = 1; j <= pl.pairs; ++j) {
    square(page, x0, ysync + j * d, lay.mark);
    square(page, xright, ysync + j * d, lay.mark);
  }

  // Lines: a marked cell is a 0 bit; the line-sync cell is marked on odd positions.
  const int odd = lay.dot_odd > 0 ? lay.dot_odd : lay.dot;
  auto dot = [&](int p, int n, int y) {
    const int w = p % 2 ? odd : lay.dot, h = n % 2 ? odd : lay.dot;
    ink(page, pl.cell_x[p] - w / 2, y - h / 2, w, h);
  };
  for (int n = 0; n < nlines; ++n) {
    const int y = ysync + d + (n / 2) * d + (n % 2 ? d / 2 : 0);
    pl.line_y.push_back(y);
    for (int p = L::kFirstDataCell; p <= L::kLastDataCell; ++p) {
      const int bit = p - L::kFirstDataCell;
      if (!(lines[n][bit / 8] & (0x80 >> (bit % 8)))) dot(p, n, y);
    }
    if (n % 2) dot(L::kLineSyncCell, n, y);
  }
  return pl;
}

}  // namespace zorbel::print

namespace zorbel::print {

PrintLayout layout_for_pitch(int pitch) {
  const PrintLayout base;
  auto scaled = [&](int size, int least) {
    const int v = (size * pitch + base.pitch / 2) / base.pitch;
    return v < least ? least : v;
  };
  PrintLayout lay;
  lay.pitch = pitch;
  lay.mark = scaled(base.mark, 2);
  // Dots as large as the half-pitch grid allows with a pixel of paper
  // between neighbours: the largest tolerance for both marked and empty cells.
  lay.dot = pitch > 2 ? (pitch - 1) / 2 : 1;
  lay.bar = scaled(base.bar, 2);
  lay.frame_top = scaled(base.frame_top, 4);
  lay.frame_side = scaled(base.frame_side, 3);
  lay.frame_bottom = scaled(base.frame_bottom, 2);
  // The paper under the middle of the bottom edge, down to the row where the
  // next search starts, scaled on its own: at least 2 pixels, and at most 10,
  // so that the middle still ends within 10 lines of ymax, where the reader
  // never takes ink for the sync bar.
  lay.bottom_step = lay.frame_bottom + std::min(10, scaled(base.bottom_step - base.frame_bottom, 2));
  lay.gap_side = scaled(base.gap_side, 2);
  lay.gap_top = scaled(base.gap_top, 2);
  lay.gap_bar = scaled(base.gap_bar, 2);
  lay.gap_bottom = scaled(base.gap_bottom, 2);
  return lay;
}

namespace {

// The reference geometry at `pitch` with side edges covering 3.7 degrees
// across a block a quarter column high and a top edge covering 3.5 degrees
// across 5/6 of the width.
PrintLayout four_a_column(int pitch) {
  PrintLayout lay = layout_for_pitch(pitch);
  lay.frame_side = (72 * pitch + 7) / 15;
  lay.frame_top = (64 * pitch + 7) / 15;
  lay.per_column = 4;
  return lay;
}

}  // namespace

PrintLayout layout_for_dpi(int dpi) {
  // Pitch 15 at 400 dpi: at 300 dpi a rescan still leaves dots and marks of
  // about 5 pixels, which the 3 x 3 vote reads when blur thins them; 12 and
  // below lose whole blocks there. Two columns of it fit A4.
  return four_a_column(std::max(6, (15 * dpi + 200) / 400));
}

PrintLayout recovery_layout(int dpi) {
  // Pitch 11 at 400 dpi in three columns on A4 (the same size on paper
  // elsewhere, rounded down so that three columns still fit): side edges of
  // 34 pixels and 10 of paper inside them, which leave the first column 8 mm
  // from the paper's edge for a label line, and seven blocks a column, so
  // that those edges still cover a 3 degree turn across a block's height
  // (measured: edges of 40 and six blocks a column leave no room for the
  // label; five a column lose every 3 degree turn). Marks and dots as large
  // as the half steps between cells (pitch / 2 truncated, then the rest; at
  // pitch 11 dots of 6 pixels at even positions and 5 at odd ones), so that
  // neighbours touch and never overlap: after a 300-dpi rescan read thin
  // they keep enough ink for the 3 x 3 vote, and read fat the paper between
  // two dots stays paper (at pitch 11 dots of 6 everywhere lose the fat
  // reading, of 5 the thin one). The lines that still go wrong or missing
  // come back from the recovery blocks.
  const int pitch = 11 * dpi / 400;
  if (pitch < 10) {
    // Under about 360 dpi the layout before: pitch 12 at 400 dpi scaled, two
    // columns of four blocks, and dots with a pixel of paper between them
    // (touching dots let damaged lines pass their checks with other bytes,
    // seen on 200-dpi pages), as in the reference geometry.
    return four_a_column(std::max(6, (12 * dpi + 200) / 400));
  }
  PrintLayout lay = layout_for_pitch(pitch);
  lay.frame_side = (34 * pitch + 5) / 11;
  lay.gap_side = (10 * pitch + 5) / 11;
  lay.per_column = 7;
  // A centred square of even side reaches a pixel further left than right:
  // of the two half steps' sizes the even one goes to the even positions.
  const int h = pitch / 2;
  lay.dot = pitch % 2 == 0 || h % 2 == 0 ? h : h + 1;
  lay.dot_odd = pitch % 2 == 0 ? h : pitch - lay.dot;
  lay.mark = lay.dot;
  return lay;
}

PrintLayout dense_layout(int dpi) {
  // Pitch 8 at 400 dpi with side edges thin enough for four columns on A4.
  const int pitch = std::max(6, (8 * dpi + 200) / 400);
  PrintLayout lay = layout_for_pitch(pitch);
  lay.frame_side = (20 * pitch + 4) / 8;
  lay.gap_side = (7 * pitch + 4) / 8;
  lay.per_column = 6;
  return lay;
}

}  // namespace zorbel::print
