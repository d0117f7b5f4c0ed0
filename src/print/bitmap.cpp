// Packing a page into the rows of a file.
#include <algorithm>

#include "zorbel/print.hpp"

namespace zorbel::print {

std::vector<uint8_t> pack_rows(const Bitmap& bm, int bytes_per_line, bool inverted) {
  const size_t bpl = static_cast<size_t>(std::max(bytes_per_line, 0));
  // Paper everywhere first: padding bytes past the width stay paper, and so do
  // the bits past the width in the last byte (0 in the image, flipped with it).
  const uint8_t paper = inverted ? 0xFF : 0x00;
  std::vector<uint8_t> rows(bpl * static_cast<size_t>(std::max(bm.height, 0)), paper);
  // Bits that do not fit into bytes_per_line are dropped.
  const size_t n = std::min(bpl, bm.stride);
  for (int y = 0; y < bm.height; ++y) {
    const uint8_t* src = bm.row(y);
    uint8_t* dst = rows.data() + static_cast<size_t>(y) * bpl;
    for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(src[i] ^ paper);
  }
  return rows;
}

}  // namespace zorbel::print
