// The one page type: a packed 1-bit image with a stride, and a view of one.
// The printer draws into it, the simulator turns it into a scan, the front
// end makes one of what a scanner saved, and the reader's line store serves
// a view of it (a PCX, decoded line by line, serves the same pixels).
//
//   row y starts at bits + y * stride; bit 7 of a byte is its leftmost pixel
//   1 = ink (for a view: unless `ink_set` is false, then 0 is ink)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorbel {

// A page or block image that owns its pixels: rows of `stride` bytes, the
// most significant bit leftmost, 1 = ink; bits past the width stay 0.
// Outside reads as paper. A page of A4 at 600 dpi takes 4.3 MB.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::size_t stride = 0;  // bytes per row: (width + 7) / 8
  std::vector<uint8_t> bits;

  Bitmap() = default;
  Bitmap(int w, int h);
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  uint8_t get(int x, int y) const {
    if (!inside(x, y)) return 0;
    return static_cast<uint8_t>((bits[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x >> 3)] >>
                                 (7 - (x & 7))) &
                                1);
  }
  void set(int x, int y, uint8_t v = 1) {
    if (!inside(x, y)) return;
    uint8_t& b = bits[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x >> 3)];
    const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
    b = v ? static_cast<uint8_t>(b | m) : static_cast<uint8_t>(b & ~m);
  }
  const uint8_t* row(int y) const { return bits.data() + static_cast<std::size_t>(y) * stride; }
  // Fills the rectangle [x, x + w) x [y, y + h), clipped to the image.
  void fill(int x, int y, int w, int h, uint8_t v = 1);
  // Ink pixels in the whole image.
  long ink() const;
  bool operator==(const Bitmap&) const = default;
};

// Packed 1-bit rows that someone else owns.
struct PageView {
  const uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;  // bytes from one row to the next, at least (width + 7) / 8
  bool ink_set = true;     // a set bit is ink (false: a clear bit is, as in a page saved inverted)
};

inline PageView view_of(const Bitmap& bm) { return PageView{bm.bits.data(), bm.width, bm.height, bm.stride, true}; }

}  // namespace zorbel
