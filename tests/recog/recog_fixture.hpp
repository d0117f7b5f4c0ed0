// Shared pieces of the recognition tests: a run with a transcript console,
// stores drawn as ASCII art or as bitmaps, printed blocks and pages, and the
// column search as the driver runs it, with locate in place of dorecog.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "recog/layout.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recog.hpp"
#include "zorbel/state.hpp"

namespace zorbel::test {

namespace zp = zorbel::print;

// A fresh run whose console appends its transcript to a string of its own.
struct TestRun {
  std::unique_ptr<std::string> transcript = std::make_unique<std::string>();
  std::unique_ptr<Run> run = std::make_unique<Run>();
  TestRun() { run->con = make_test_console(transcript.get()); }

  // Transcript lines (UTF-8), in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(*transcript);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // The general status row (row 6, from column 3), blanks at the end removed, as UTF-8.
  std::string status() const {
    std::string row = screen_row(run->con.screen, 6).substr(2);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return cp437_to_utf8(row);
  }
  int count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : lines()) n += l == line;
    return n;
  }
};

// '#' ink, anything else paper. Every row must have the same length. The
// image's last column reads as outside (ink), so leave it paper-free of meaning.
inline void store_from_art(LineStore& store, const std::vector<std::string>& art) {
  const int h = static_cast<int>(art.size());
  const int w = static_cast<int>(art.at(0).size());
  zp::Bitmap bm(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (art[static_cast<size_t>(y)].at(static_cast<size_t>(x)) == '#') bm.set(x, y);
  zp::store_from_bitmap(store, bm);
}

// A block as the printer draws it, alone on a page with paper around it.
struct PrintedBlock {
  zp::PrintLayout lay;
  zp::Bitmap page;
  zp::Placed pl;
};

inline PrintedBlock printed_block(const zp::PrintLayout& lay, int payload = 60, int margin = 80) {
  zp::BlockSpec spec;
  spec.name = "TEST";
  spec.ext = "BIN";
  spec.total = 1;
  spec.number = 1;
  spec.per_block = static_cast<uint16_t>(payload);
  spec.file_size = static_cast<uint32_t>(payload);
  for (int i = 0; i < payload; ++i) spec.payload.push_back(static_cast<uint8_t>(i * 37 + 11));
  const auto lines = zp::block_lines(spec);
  PrintedBlock b;
  b.lay = lay;
  b.page = zp::Bitmap(zp::block_width(lay) + 2 * margin,
                      zp::block_height(lay, static_cast<int>(lines.size())) + 2 * margin);
  b.pl = zp::draw_block(b.page, lay, margin, margin, lines);
  return b;
}

// Paper over a square of side `side` centred on (cx, cy) (as the printer centres marks).
inline void erase_square(zp::Bitmap& bm, int cx, int cy, int side) {
  bm.fill(cx - side / 2, cy - side / 2, side, side, 0);
}
inline void ink_square(zp::Bitmap& bm, int cx, int cy, int side) { bm.fill(cx - side / 2, cy - side / 2, side, side, 1); }

// One call of locate the way the column search calls dorecog.
struct Found {
  Located loc;
  std::vector<int> xsync;
};

// The driver's column search with locate standing in for dorecog: after a
// located block the search goes on where the line reading loop leaves it
// (*xoff = the frame's middle, *yoff = ymax), and the next column is one
// block width right of that middle. Returns every located block in order.
inline std::vector<Found> search_page(Run& run) {
  std::vector<Found> found;
  const int picturex = run.store.picturex;
  const int picturey = run.store.picturey;
  int xnext = picturex / 4;
  int xright = picturex / 2;
  int lastdx = xnext;
  auto column = [&](bool first) {
    bool okflag = false;
    int ynext = 1;
    int yold = 0;
    do {
      yold = ynext;
      Located loc;
      if (locate(run, &xnext, &ynext, &loc) == kLocated) {
        found.push_back({loc, std::vector<int>(run.smp.xsync, run.smp.xsync + kXsyncMarks)});
        xnext = (loc.xmin + loc.xmax) / 2;
        ynext = loc.ymax;
        const int dx = loc.xmax - loc.xmin;
        xright = xnext + dx;
        lastdx = dx;
        okflag = true;
      }
    } while (ynext < picturey && ynext > yold + 1);
    if (!first && !okflag) xright = xnext + lastdx;
  };
  column(true);
  int xlast = xnext;
  xnext = xright;
  while (xnext < picturex - 100 && xnext > xlast + 100) {
    xlast = xnext;
    column(false);
    xnext = xright;
  }
  return found;
}

// A page of blocks: `columns` columns of `per_column` blocks each, filled.
inline zp::PagePlan printed_page(const zp::PrintLayout& lay, const zp::PageSpec& page, int per_column) {
  const int per = zp::payload_for(lay, page, per_column);
  std::vector<uint8_t> data(static_cast<size_t>(per) * 40, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  const auto blocks = zp::split_file({"PAGE", "DAT", false}, data, per);
  zp::PagePlan plan = zp::layout_pages(lay, page, blocks);
  // Keep the first page only.
  plan.pages.resize(std::min<size_t>(plan.pages.size(), 1));
  plan.placed.resize(plan.pages.size());
  return plan;
}

}  // namespace zorbel::test
