// One step of the contour walk.
//
//          1 (up)
//   0 (left) · 2 (right)        y grows downward
//          3 (down)
//
// Probing turn-left first keeps paper on the walker's left, so it travels along
// the outside of an ink region clockwise as the image is seen on screen.
#include "crawler.hpp"
#include "tuning.hpp"
#include "zorbel/recog.hpp"

namespace zorbel {

const int crawltable[4][4] = {
    {3, 0, 1, 2},  // after a step left
    {0, 1, 2, 3},  // after a step up
    {1, 2, 3, 0},  // after a step right
    {2, 3, 0, 1},  // after a step down
};

// The pixel under the walker is not tested: only its four neighbours.
// Direction codes are two bits; step_over masks a stray value inside the table.
int docrawl(LineStore& store, int* x, int* y, int* lastcrawl) {
  return step_over(x, y, lastcrawl, [&](int nx, int ny) { return getpoint(store, nx, ny, kInkLevel) != 0; });
}

}  // namespace zorbel
