// Bitmap helpers: the packed image, rectangle fill and packing into file rows.
#include <algorithm>
#include <bit>

#include "zorbel/print.hpp"

namespace zorbel::print {

Bitmap::Bitmap(int w, int h)
    : width(w),
      height(h),
      stride(w > 0 ? (static_cast<size_t>(w) + 7) / 8 : 0),
      bits(h > 0 ? stride * static_cast<size_t>(h) : 0, 0) {}

void Bitmap::fill(int x, int y, int w, int h, uint8_t v) {
  // Clip in 64 bits so that x + w cannot overflow for any int arguments.
  const int x1 = static_cast<int>(std::clamp<int64_t>(x, 0, width));
  const int y1 = static_cast<int>(std::clamp<int64_t>(y, 0, height));
  const int x2 = static_cast<int>(std::clamp<int64_t>(int64_t{x} + w, 0, width));
  const int y2 = static_cast<int>(std::clamp<int64_t>(int64_t{y} + h, 0, height));
  if (x1 >= x2) return;
  // Bytes first .. last of a row are touched; the ends only in the bits
  // [x1, x2) cover.
  const size_t first = static_cast<size_t>(x1 >> 3), last = static_cast<size_t>((x2 - 1) >> 3);
  const uint8_t head = static_cast<uint8_t>(0xFF >> (x1 & 7));
  const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((x2 - 1) & 7)));
  for (int yy = y1; yy < y2; ++yy) {
    uint8_t* r = bits.data() + static_cast<size_t>(yy) * stride;
    for (size_t b = first; b <= last; ++b) {
      uint8_t m = 0xFF;
      if (b == first) m &= head;
      if (b == last) m &= tail;
      r[b] = v ? static_cast<uint8_t>(r[b] | m) : static_cast<uint8_t>(r[b] & ~m);
    }
  }
}

long Bitmap::ink() const {
  long n = 0;
  for (uint8_t b : bits) n += std::popcount(b);
  return n;
}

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
