// The packed page: construction, rectangle fill and the ink count.
#include <algorithm>
#include <bit>

#include "zorbel/page.hpp"

namespace zorbel {

Bitmap::Bitmap(int w, int h)
    : width(w),
      height(h),
      stride(w > 0 ? (static_cast<std::size_t>(w) + 7) / 8 : 0),
      bits(h > 0 ? stride * static_cast<std::size_t>(h) : 0, 0) {}

void Bitmap::fill(int x, int y, int w, int h, uint8_t v) {
  // Clip in 64 bits so that x + w cannot overflow for any int arguments.
  const int x1 = static_cast<int>(std::clamp<int64_t>(x, 0, width));
  const int y1 = static_cast<int>(std::clamp<int64_t>(y, 0, height));
  const int x2 = static_cast<int>(std::clamp<int64_t>(int64_t{x} + w, 0, width));
  const int y2 = static_cast<int>(std::clamp<int64_t>(int64_t{y} + h, 0, height));
  if (x1 >= x2) return;
  // Bytes first .. last of a row are touched; the ends only in the bits
  // [x1, x2) cover.
  const std::size_t first = static_cast<std::size_t>(x1 >> 3), last = static_cast<std::size_t>((x2 - 1) >> 3);
  const uint8_t head = static_cast<uint8_t>(0xFF >> (x1 & 7));
  const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((x2 - 1) & 7)));
  for (int yy = y1; yy < y2; ++yy) {
    uint8_t* r = bits.data() + static_cast<std::size_t>(yy) * stride;
    for (std::size_t b = first; b <= last; ++b) {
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

}  // namespace zorbel
