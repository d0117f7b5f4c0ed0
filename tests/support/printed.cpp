/*
 * Builds printed blocks for tests and damages them at exact places. print_alone draws finished
 * line bytes and keeps the positions that draw_block returned; the other PrintedAlone functions
 * compute from those, so they need an object it filled. A changed line goes through reseal before
 * redraw if its check bytes are to match.
 */
#include "support/printed.hpp"

#include "zorbel/format.hpp"
#include "zorbel/decode.hpp"

namespace zorbel::support {

namespace L = zorbel::format;

zp::BlockSpec data_block(const std::string& payload, const std::string& name, const std::string& ext, uint16_t total,
                         uint16_t number, uint32_t file_size) {
  zp::BlockSpec blockdef;
  blockdef.type = L::kTypeData;
  blockdef.name = name;
  blockdef.ext = ext;
  // 0 stands for a file that is just this payload: 5 bytes with file_size 0 give 5.
  blockdef.file_size = file_size != 0 ? file_size : static_cast<uint32_t>(payload.size());
  blockdef.per_block = static_cast<uint16_t>(payload.size());
  blockdef.total = total;
  blockdef.number = number;
  blockdef.payload.assign(payload.begin(), payload.end());
  return blockdef;
}

void reseal(zp::LineBytes& line) {
  const uint16_t c = format::crc_of(line.data(), L::kLineBytes);
  line[L::kLineCheckHigh] = static_cast<uint8_t>(c >> 8);
  line[L::kLineCheckLow] = static_cast<uint8_t>(c & 0xFF);
}

int PrintedAlone::mark_x(int side) const { return side == 0 ? pl.xl : pl.xr; }
int PrintedAlone::mark_y(int pair) const { return pl.yl + pair * lay.pitch; }

void PrintedAlone::erase_mark(int side, int pair) {
  // One pixel more on each side: a 6-pixel mark gets an 8-pixel patch.
  const int s = lay.mark + 2;
  page.fill(mark_x(side) - s / 2, mark_y(pair) - s / 2, s, s, 0);
}

void PrintedAlone::redraw(int n, const zp::LineBytes& bytes) {
  const int y = pl.line_y.at(static_cast<std::size_t>(n));
  for (int p = L::kFirstDataCell; p <= L::kLastDataCell; ++p) {
    const int bit = p - L::kFirstDataCell;
    // A clear bit is ink, highest bit first: 0x7F in byte 0 marks just the first of its eight
    // cells.
    const bool marked = !(bytes[static_cast<std::size_t>(bit / 8)] & (0x80 >> (bit % 8)));
    const int x = pl.cell_x[static_cast<std::size_t>(p)];
    page.fill(x - lay.dot / 2, y - lay.dot / 2, lay.dot, lay.dot, marked ? 1 : 0);
  }
}

PrintedAlone print_alone(const std::vector<zp::LineBytes>& lines, const zp::PrintLayout& lay, int margin) {
  PrintedAlone b;
  b.lay = lay;
  b.lines = lines;
  b.page = zp::Bitmap(zp::block_width(lay) + 2 * margin,
                      zp::block_height(lay, static_cast<int>(lines.size())) + 2 * margin);
  b.pl = zp::draw_block(b.page, lay, margin, margin, lines);
  return b;
}

}  // namespace zorbel::support
