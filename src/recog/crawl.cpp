// One step of the contour walk.
//
//          1 (up)
//   0 (left) · 2 (right)        y grows downward
//          3 (down)
//
// Probing turn-left first keeps paper on the walker's left, so it travels along
// the outside of an ink region clockwise as the image is seen on screen.
#include "tuning.hpp"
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

// The pixel under the walker is not tested: only its four neighbours.
int docrawl(LineStore& store, int* x, int* y, int* lastcrawl) {
  // Direction codes are two bits; masking keeps a stray value inside the table.
  const int* order = crawltable[*lastcrawl & 3];
  for (int i = 0; i < 4; ++i) {
    const int d = order[i];
    const int nx = *x + kStepX[d];
    const int ny = *y + kStepY[d];
    if (getpoint(store, nx, ny, kInkLevel)) {
      *lastcrawl = d;
      *x = nx;
      *y = ny;
      return 0;
    }
  }
  return 1;
}

}  // namespace zorbel
