// Pixel access: one bit of a resident line, a line taken over from another
// when it is not resident, and the neighbourhood vote of the recognizer.
#include "zorbel/pixel_window.hpp"
#include "zorbel/text.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/image.hpp"

namespace zorbel {

namespace {

// Bit of byte x / 8 that holds position x: the leftmost pixel is the top bit.
constexpr uint8_t mask[8] = {128, 64, 32, 16, 8, 4, 2, 1};

// Line y takes over the buffer of the first resident line at or after the
// cursor, in cyclic order, and is decoded again from the image file. The
// cursor stays on the slot it emptied, so evictions sweep through the image
// like a clock hand; no per-line use is kept.
[[gnu::noinline]] const uint8_t* reload_line(LineStore& store, int y) {
  if (store.lastfree < 0 || store.lastfree >= store.picturey) store.lastfree = 0;
  for (int i = 0; i < store.picturey && !store.lineptrptr[static_cast<std::size_t>(store.lastfree)]; ++i)
    if (++store.lastfree == store.picturey) store.lastfree = 0;
  const auto v = static_cast<std::size_t>(store.lastfree);
  // No buffer to take (a PCX's buffers have a table entry for every line; a
  // page in memory has none), or no file to decode from: pixels cannot be
  // served. (A line past the end of the file's data needs no file: it is all 0xFF.)
  if (store.lineptrptr[v] == nullptr || v >= store.buffers.size() ||
      (store.virtfd == nullptr && y < store.datalines))
    throw Fatal{cp437("SYSTEM ERROR, VIRTUAL MEMORY PROBLEMS")};
  const auto to = static_cast<std::size_t>(y);
  store.buffers[to] = std::move(store.buffers[v]);
  store.lineptrptr[to] = store.lineptrptr[v];
  store.lineptrptr[v] = nullptr;
  PCXline(store, y, store.virtfd);
  return store.lineptrptr[to];
}

}  // namespace

// The last column counts as outside (x >= picturex - 1), the last line as
// inside. Outside reads as a set bit would.
int getpixel(LineStore& store, int x, int y) {
  if (x < 0 || y < 0 || x >= store.picturex - 1 || y > store.picturey - 1) return 1 ^ store.xorflag;
  const uint8_t* line = store.lineptrptr[static_cast<std::size_t>(y)];
  if (line == nullptr) [[unlikely]]
    line = reload_line(store, y);
  return (line[x >> 3] & mask[x & 7]) ? 1 ^ store.xorflag : store.xorflag;
}

// The samples are taken one by one in this order: with a partly resident
// store the order decides which lines are reloaded first.
int getpoint_plain(LineStore& store, int x, int y, int level) {
  if (level == 0) return getpixel(store, x, y);
  if (level == 1) {
    int s = getpixel(store, x, y);
    s += getpixel(store, x + 1, y + 1);
    return s >= 1 ? 1 : 0;
  }
  int s = 4 * getpixel(store, x, y);
  s += 2 * getpixel(store, x + 1, y);
  s += 2 * getpixel(store, x - 1, y);
  s += 2 * getpixel(store, x, y + 1);
  s += 2 * getpixel(store, x, y - 1);
  s += getpixel(store, x + 1, y + 1);
  s += getpixel(store, x - 1, y + 1);
  s += getpixel(store, x + 1, y - 1);
  s += getpixel(store, x - 1, y - 1);
  return s >= level ? 1 : 0;
}

// A window inside the image on resident lines is read from its rows' bits
// (pixel_window.hpp); anywhere else the plain order is kept.
int getpoint(LineStore& store, int x, int y, int level) {
  const uint8_t* rows[3];
  if (level > 1) {
    // x + 1 and y - 1 only once x and y are known to be inside.
    if (x >= 1 && x < store.picturex - 2 && y >= 1 && window::resident(store, x - 1, x + 1, y - 1, 3, rows))
        [[likely]]
      return window::vote(window::bits(rows[0], x - 1, 3), window::bits(rows[1], x - 1, 3),
                          window::bits(rows[2], x - 1, 3), store.xorflag, level);
  } else if (level == 1 && x < store.picturex - 2 && window::resident(store, x, x + 1, y, 2, rows)) {
    const int a = (rows[0][x >> 3] & mask[x & 7]) ? 1 : 0;
    const int b = (rows[1][(x + 1) >> 3] & mask[(x + 1) & 7]) ? 1 : 0;
    return (a ^ store.xorflag) | (b ^ store.xorflag);
  }
  return getpoint_plain(store, x, y, level);
}

}  // namespace zorbel
