// Printed lines for the sampler: a block drawn by the printer, served as the
// reader's line store, with helpers to damage single cells, and a free-form line
// drawer for geometry the printer does not make (slopes, exact-position dots).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zorbel/format.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"
#include "zorbel/decode.hpp"
#include "zorbel/image.hpp"
#include "zorbel/print.hpp"
#include "zorbel/state.hpp"
#include "support/reader.hpp"

namespace zorbel::support {

namespace L = zorbel::format;

// Packs a bitmap into 1-bit rows (ink = set bit) and serves it as the store.
inline void serve(LineStore& store, const print::Bitmap& bm) {
  const int bpl = (bm.width + 7) / 8;
  std::vector<uint8_t> rows(static_cast<size_t>(bpl) * static_cast<size_t>(bm.height), 0);
  for (int y = 0; y < bm.height; ++y)
    for (int x = 0; x < bm.width; ++x)
      if (bm.get(x, y)) rows[static_cast<size_t>(y * bpl + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
  store_from_rows(store, bm.width, bm.height, bpl, rows.data());
}

inline void paint(print::Bitmap& bm, int x, int y, int w, int h, uint8_t v) {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) bm.set(xx, yy, v);
}

// 18 payload bytes and their line check, high byte first.
inline print::LineBytes sealed(const std::array<uint8_t, 18>& payload) {
  print::LineBytes line{};
  std::memcpy(line.data(), payload.data(), 18);
  const uint16_t c = format::crc_of(line.data(), 18);
  line[18] = static_cast<uint8_t>(c >> 8);
  line[19] = static_cast<uint8_t>(c & 0xFF);
  return line;
}

// The getbits arguments of one line.
struct LineArgs {
  int xl, yl, xr, yr, xlsync, xrsync, vglsync;
};

inline int read_line(ConsoleReader& rd, const LineArgs& a) {
  return getbits(rd, rd.xsync, a.xl, a.yl, a.xr, a.yr, a.xlsync, a.xrsync, a.vglsync);
}

// A data block of `payload` bytes drawn by the printer onto a page and served
// as the reader's store; its XSYNC row is in rd.xsync.
struct PrintedBlock {
  print::PrintLayout lay;
  print::Bitmap page;
  print::Placed pl;
  std::vector<print::LineBytes> lines;

  LineArgs args(int n) const {
    return {pl.cell_x[L::kLeftEnd], pl.line_y[static_cast<size_t>(n)], pl.cell_x[L::kRightEnd],
            pl.line_y[static_cast<size_t>(n)], pl.xsync[0], pl.xsync[L::kXsyncCount - 1], n % 2};
  }
  // Sets cell p of line n to ink or paper, as the printer draws a dot.
  void set_cell(int n, int p, bool ink, int side = 0) {
    const int s = side > 0 ? side : lay.dot;
    paint(page, pl.cell_x[static_cast<size_t>(p)] - s / 2, pl.line_y[static_cast<size_t>(n)] - s / 2, s, s, ink ? 1 : 0);
  }
  // Flips the printed value of data cell p of line n (p in 3..162).
  void flip_cell(int n, int p) {
    const int bit = p - L::kFirstDataCell;
    const bool marked = !(lines[static_cast<size_t>(n)][static_cast<size_t>(bit / 8)] & (0x80 >> (bit % 8)));
    set_cell(n, p, !marked);
  }
  // Redraws line n's data cells with other bytes.
  void redraw(int n, const print::LineBytes& bytes) {
    for (int p = L::kFirstDataCell; p <= L::kLastDataCell; ++p) {
      const int bit = p - L::kFirstDataCell;
      set_cell(n, p, !(bytes[static_cast<size_t>(bit / 8)] & (0x80 >> (bit % 8))));
    }
  }
  void serve_to(ConsoleReader& rd) const {
    serve(rd.store, page);
    for (int k = 0; k < L::kXsyncCount; ++k) rd.xsync[k] = pl.xsync[static_cast<size_t>(k)];
  }
};

// The schedule tests count passes: their lines are printed with 3-pixel dots,
// so a sample two pixels off a cell centre reads it wrong and every offset
// case needs its own pass (the printer's larger default dots forgive that).
inline print::PrintLayout schedule_layout() {
  print::PrintLayout lay;
  lay.pitch = 11;
  lay.dot = 3;
  return lay;
}

inline PrintedBlock print_block(ConsoleReader& rd, int payload_bytes, uint32_t seed = 7,
                                print::PrintLayout lay = schedule_layout()) {
  print::BlockSpec blockdef;
  blockdef.name = "LINES";
  blockdef.ext = "BIN";
  blockdef.file_size = static_cast<uint32_t>(payload_bytes);
  blockdef.per_block = static_cast<uint16_t>(payload_bytes);
  blockdef.total = 1;
  blockdef.number = 1;
  uint32_t r = seed;
  for (int i = 0; i < payload_bytes; ++i) {
    r = r * 1103515245u + 12345u;
    blockdef.payload.push_back(static_cast<uint8_t>(r >> 16));
  }
  PrintedBlock b;
  b.lay = lay;
  b.lines = print::block_lines(blockdef);
  const int w = print::block_width(lay) + 40;
  const int h = print::block_height(lay, static_cast<int>(b.lines.size())) + 40;
  b.page = print::Bitmap(w, h);
  b.pl = print::draw_block(b.page, lay, 20, 20, b.lines);
  b.serve_to(rd);
  return b;
}

// Dot shapes of the free-form drawer. A 3 x 3 square reads at the weighted
// vote from one pixel off; a 3 x 1 bar only on its own scan line, a 1 x 3 bar
// only in its own column; a single pixel only with the one-pixel tests.
enum class Dot { Square, HBar, VBar, Pixel };

inline void dot(print::Bitmap& bm, int x, int y, Dot d) {
  switch (d) {
    case Dot::Square: paint(bm, x - 1, y - 1, 3, 3, 1); break;
    case Dot::HBar: paint(bm, x - 1, y, 3, 1, 1); break;
    case Dot::VBar: paint(bm, x, y - 1, 1, 3, 1); break;
    case Dot::Pixel: bm.set(x, y); break;
  }
}

// A line drawn directly from its ends and an XSYNC row, cell p at the place the
// cell grid puts it: even cells under their XSYNC mark, odd ones half-way
// (rounded down), both scaled from the row's span onto the line's, and the
// vertical place p * dy / 166 rounded to nearest, halves away from zero.
struct FreeLine {
  int xl = 40, yl = 40, xr = 40 + 83 * 8, yr = 40;
  int xlsync = 40, xrsync = 40 + 83 * 8;
  std::array<int, 84> xsync{};
  int odd_shift = 0;  // odd cells drawn this many pixels right of their place

  FreeLine() {
    for (int k = 0; k < 84; ++k) xsync[static_cast<size_t>(k)] = xlsync + 8 * k;
  }
  LineArgs args(int vglsync) const { return {xl, yl, xr, yr, xlsync, xrsync, vglsync}; }
  int cell_x(int p) const {
    const int k = p / 2;
    const double row = p % 2 == 0 ? xsync[static_cast<size_t>(k)] - xlsync
                                  : std::floor((xsync[static_cast<size_t>(k)] + xsync[static_cast<size_t>(k + 1)]) / 2.0) - xlsync;
    return xl + static_cast<int>(std::trunc(row * (xr - xl) / double(xrsync - xlsync))) + (p % 2 ? odd_shift : 0);
  }
  int cell_y(int p) const { return yl + static_cast<int>(std::lround(p * (yr - yl) / 166.0)); }
  void draw(print::Bitmap& bm, const print::LineBytes& bytes, bool sync_marked, Dot d) const {
    for (int p = L::kFirstDataCell; p <= L::kLastDataCell; ++p) {
      const int bit = p - L::kFirstDataCell;
      if (!(bytes[static_cast<size_t>(bit / 8)] & (0x80 >> (bit % 8)))) dot(bm, cell_x(p), cell_y(p), d);
    }
    if (sync_marked) dot(bm, cell_x(L::kLineSyncCell), cell_y(L::kLineSyncCell), d);
  }
  void serve_to(ConsoleReader& rd, const print::Bitmap& bm) const {
    serve(rd.store, bm);
    for (int k = 0; k < 84; ++k) rd.xsync[k] = xsync[static_cast<size_t>(k)];
  }
};

// Keys that arrive at given polls. Round r is the r-th time getbits finds no
// key waiting: round 0 ends the poll after pass 1, round 308 of a call that
// ran all passes is the final poll after the super-ECC stage. `on_round` sees
// every completed round (to watch counters between passes).
struct ScriptedKeys {
  std::map<int, std::vector<int>> at;
  std::deque<int> waiting;
  int rounds = 0;
  bool delivered = false;
  std::function<void(int)> on_round;

  KeySource source() {
    return KeySource{[this] {
                       if (!delivered) {
                         delivered = true;
                         auto it = at.find(rounds);
                         if (it != at.end()) waiting.insert(waiting.end(), it->second.begin(), it->second.end());
                       }
                       if (!waiting.empty()) return true;
                       if (on_round) on_round(rounds);
                       ++rounds;
                       delivered = false;
                       return false;
                     },
                     [this] {
                       const int k = waiting.front();
                       waiting.pop_front();
                       return k;
                     }};
  }
};

// A syndrome that neither one pattern of ecctab nor a pattern pair produces
// (0 if there were none): a line with it is repaired by no trial.
inline uint16_t unrepairable_syndrome() {
  std::vector<uint16_t> effect;
  for (int pos = 0; pos < 20; ++pos) {
    for (int row = 0; row < kEccRows; ++row) {
      uint8_t p[22] = {};
      p[pos] ^= ecctab[row].ecc1;
      p[pos + 1] ^= ecctab[row].ecc2;
      effect.push_back(static_cast<uint16_t>(format::crc_of(p, 18) ^ (p[18] << 8 | p[19])));
    }
  }
  std::vector<bool> covered(65536, false);
  for (uint16_t a : effect) {
    covered[a] = true;
    for (uint16_t b : effect) covered[static_cast<uint16_t>(a ^ b)] = true;
  }
  for (int s = 1; s < 65536; ++s)
    if (!covered[static_cast<size_t>(s)]) return static_cast<uint16_t>(s);
  return 0;
}

// Redraws line n of a printed block with check bytes that carry an
// unrepairable syndrome; returns the bytes it now holds.
inline print::LineBytes unrepairable(PrintedBlock& b, int n) {
  print::LineBytes bad = b.lines[static_cast<size_t>(n)];
  const uint16_t s = unrepairable_syndrome();
  bad[18] ^= static_cast<uint8_t>(s >> 8);
  bad[19] ^= static_cast<uint8_t>(s & 0xFF);
  b.redraw(n, bad);
  return bad;
}

inline std::string row15_text(const ConsoleReader& rd) { return screen_row(rd.con.screen, 15); }

// Row 15 as a line printer leaves it on a blank row (text from column 3).
inline std::string row15_after(const std::string& text) {
  std::string row(80, ' ');
  row.replace(2, text.size(), text);
  return row.substr(0, 80);
}

}  // namespace zorbel::support
