// Shared pieces of the recognition tests: a reader with a transcript console,
// stores drawn as ASCII art, and single printed blocks to damage. Pages and
// the column search are in page_search.hpp.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "zorbel/format.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"
#include "zorbel/print.hpp"
#include "zorbel/sim.hpp"
#include "zorbel/recog.hpp"
#include "zorbel/state.hpp"

#include "support/page_search.hpp"
#include "support/reader.hpp"

namespace zorbel::test {

using namespace zorbel::support;

namespace zp = zorbel::print;

// A fresh reader whose console appends its transcript to a string of its own.
struct TestReader {
  std::unique_ptr<std::string> transcript = std::make_unique<std::string>();
  std::unique_ptr<ConsoleReader> rd = std::make_unique<ConsoleReader>();
  TestReader() { rd->con = make_test_console(transcript.get()); }

  // Transcript lines (UTF-8), in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(*transcript);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // The general status row (row 6, from column 3), blanks at the end removed, as UTF-8.
  std::string status() const {
    std::string row = screen_row(rd->con.screen, 6).substr(2);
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
  zorbel::sim::store_from_bitmap(store, bm);
}

// A block as the printer draws it, alone on a page with paper around it.
struct PrintedBlock {
  zp::PrintLayout lay;
  zp::Bitmap page;
  zp::Placed pl;
};

inline PrintedBlock printed_block(const zp::PrintLayout& lay, int payload = 60, int margin = 80) {
  zp::BlockSpec blockdef;
  blockdef.name = "TEST";
  blockdef.ext = "BIN";
  blockdef.total = 1;
  blockdef.number = 1;
  blockdef.per_block = static_cast<uint16_t>(payload);
  blockdef.file_size = static_cast<uint32_t>(payload);
  for (int i = 0; i < payload; ++i) blockdef.payload.push_back(static_cast<uint8_t>(i * 37 + 11));
  const auto lines = zp::block_lines(blockdef);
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

}  // namespace zorbel::test
