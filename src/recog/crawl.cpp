// One step of the contour walk.
//
//          1 (up)
//   0 (left) · 2 (right)        y grows downward
//          3 (down)
//
// Probing turn-left first keeps paper on the walker's left, so it travels along
// the outside of an ink region clockwise as the image is seen on screen.
#include "image/pixel_window.hpp"
#include "recog/layout.hpp"
#include "zorbel/recog.hpp"

namespace zorbel {

const int crawltable[4][4] = {
    {3, 0, 1, 2},  // after a step left
    {0, 1, 2, 3},  // after a step up
    {1, 2, 3, 0},  // after a step right
    {2, 3, 0, 1},  // after a step down
};

namespace {
constexpr int kStepX[4] = {-1, 0, 1, 0};
constexpr int kStepY[4] = {0, -1, 0, 1};
}  // namespace

// The pixel under the walker is not tested: only its four neighbours. Their
// windows together cover the 5 x 5 square around the walker; when it lies
// inside the image on resident lines, its rows are fetched once and every
// probe is voted on from their bits, in the same order. Otherwise each probe
// is a getpoint, whose sample order decides which lines are reloaded.
int docrawl(LineStore& store, int* x, int* y, int* lastcrawl) {
  // Direction codes are two bits; masking keeps a stray value inside the table.
  const int* order = crawltable[*lastcrawl & 3];
  const uint8_t* rows[5];
  if (*x >= 2 && *x < store.picturex - 3 && *y >= 2 &&
      window::resident(store, *x - 2, *x + 2, *y - 2, 5, rows)) [[likely]] {
    unsigned b[5];
    for (int i = 0; i < 5; ++i) b[i] = window::bits(rows[i], *x - 2, 5);
    for (int i = 0; i < 4; ++i) {
      const int d = order[i];
      // Rows 1 + dy .. 3 + dy of the square, columns 1 + dx .. 3 + dx.
      const int top = 1 + kStepY[d];
      const int shift = 1 - kStepX[d];
      if (window::vote((b[top] >> shift) & 7u, (b[top + 1] >> shift) & 7u, (b[top + 2] >> shift) & 7u,
                       store.xorflag, layout::kInkLevel)) {
        *lastcrawl = d;
        *x += kStepX[d];
        *y += kStepY[d];
        return 0;
      }
    }
    return 1;
  }
  for (int i = 0; i < 4; ++i) {
    const int d = order[i];
    const int nx = *x + kStepX[d];
    const int ny = *y + kStepY[d];
    if (getpoint(store, nx, ny, layout::kInkLevel)) {
      *lastcrawl = d;
      *x = nx;
      *y = ny;
      return 0;
    }
  }
  return 1;
}

}  // namespace zorbel
