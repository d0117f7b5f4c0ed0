// Bitmap helpers: rectangle fill and packing into file rows.
#include <algorithm>

#include "zorbel/print.hpp"

namespace zorbel::print {

void Bitmap::fill(int x, int y, int w, int h, uint8_t v) {
  // Clip in 64 bits so that x + w cannot overflow for any int arguments.
  const int x1 = static_cast<int>(std::clamp<int64_t>(x, 0, width));
  const int y1 = static_cast<int>(std::clamp<int64_t>(y, 0, height));
  const int x2 = static_cast<int>(std::clamp<int64_t>(int64_t{x} + w, 0, width));
  const int y2 = static_cast<int>(std::clamp<int64_t>(int64_t{y} + h, 0, height));
  if (x1 >= x2) return;
  for (int yy = y1; yy < y2; ++yy) {
    auto row = px.begin() + static_cast<ptrdiff_t>(yy) * width;
    std::fill(row + x1, row + x2, v);
  }
}

std::vector<uint8_t> pack_rows(const Bitmap& bm, int bytes_per_line, bool inverted) {
  const size_t bpl = static_cast<size_t>(std::max(bytes_per_line, 0));
  // Paper everywhere first: padding bits and bytes past the width stay paper.
  const uint8_t paper = inverted ? 0xFF : 0x00;
  std::vector<uint8_t> rows(bpl * static_cast<size_t>(std::max(bm.height, 0)), paper);
  // Bits that do not fit into bytes_per_line are dropped.
  const int w = static_cast<int>(std::min<int64_t>(bm.width, static_cast<int64_t>(bpl) * 8));
  for (int y = 0; y < bm.height; ++y) {
    const uint8_t* src = bm.px.data() + static_cast<size_t>(y) * bm.width;
    uint8_t* dst = rows.data() + static_cast<size_t>(y) * bpl;
    for (int x = 0; x < w; ++x)
      if (src[x]) dst[x >> 3] = static_cast<uint8_t>(dst[x >> 3] ^ (0x80 >> (x & 7)));
  }
  return rows;
}


}  // namespace zorbel::print
