// The contour walk's step for the long walks (frame, marks): docrawl's
// probes, with the walker's 5 x 5 square kept from one step to the next.
//
//   rows[0..4]  lines cy - 2 .. cy + 2        b[i]: bits bx - 2 .. bx + 2 of rows[i]
//
// A step up or down brings one new line into the square, a step sideways
// five new 5-bit pieces of the same lines. Wherever the square is not inside
// the image on resident lines the step is docrawl's own, whose getpoint may
// reload lines and move their buffers: the square is then forgotten.
#pragma once

#include <climits>
#include <cstdint>

#include "zorbel/pixel_window.hpp"
#include "tuning.hpp"
#include "zorbel/recog.hpp"

namespace zorbel {

struct Crawler {
  int x = 0, y = 0;
  int lastcrawl = 0;
  int cy = INT_MIN;  // line the rows are centred on; INT_MIN: none kept
  int bx = INT_MIN;  // column the bits are centred on; INT_MIN: none kept
  const uint8_t* rows[5] = {};
  unsigned b[5] = {};
};

namespace crawling {

inline constexpr int kStepX[4] = {-1, 0, 1, 0};
inline constexpr int kStepY[4] = {0, -1, 0, 1};

// Brings rows and bits to the square around (c.x, c.y); false when it is not
// inside the image on resident lines. The bounds are written without x + 2
// and y + 2, which could overflow at the end of the int range.
inline bool square(const LineStore& store, Crawler& c) {
  if (c.x < 2 || c.x >= store.picturex - 3 || c.y < 2 || c.y > store.picturey - 3 || (store.xorflag & ~1) != 0)
    return false;
  const auto* lines = store.lineptrptr.data();
  if (c.cy == c.y - 1 || c.cy == c.y + 1) {
    // One line in: shift the square and fetch the line at its new edge.
    const bool down = c.cy == c.y - 1;
    const int edge = down ? 4 : 0;
    const uint8_t* row = lines[static_cast<std::size_t>(c.y + (down ? 2 : -2))];
    if (row == nullptr) return false;
    if (down) {
      c.rows[0] = c.rows[1], c.rows[1] = c.rows[2], c.rows[2] = c.rows[3], c.rows[3] = c.rows[4];
      c.b[0] = c.b[1], c.b[1] = c.b[2], c.b[2] = c.b[3], c.b[3] = c.b[4];
    } else {
      c.rows[4] = c.rows[3], c.rows[3] = c.rows[2], c.rows[2] = c.rows[1], c.rows[1] = c.rows[0];
      c.b[4] = c.b[3], c.b[3] = c.b[2], c.b[2] = c.b[1], c.b[1] = c.b[0];
    }
    c.rows[edge] = row;
    c.cy = c.y;
    if (c.bx == c.x) {
      c.b[edge] = window::bits(row, c.x - 2, 5);
      return true;
    }
  } else if (c.cy != c.y) {
    for (int i = 0; i < 5; ++i) {
      c.rows[i] = lines[static_cast<std::size_t>(c.y - 2 + i)];
      if (c.rows[i] == nullptr) return false;
    }
    c.cy = c.y;
  } else if (c.bx == c.x) {
    return true;
  }
  for (int i = 0; i < 5; ++i) c.b[i] = window::bits(c.rows[i], c.x - 2, 5);
  c.bx = c.x;
  return true;
}

}  // namespace crawling

// One step of the walk over any ink test: the four neighbours in the probe
// order after the last step, the first one that is ink taken; 1 when none is.
template <class IsInk>
int step_over(int* x, int* y, int* lastcrawl, IsInk&& is_ink) {
  const int* order = crawltable[*lastcrawl & 3];
  for (int i = 0; i < 4; ++i) {
    const int d = order[i];
    const int nx = *x + crawling::kStepX[d];
    const int ny = *y + crawling::kStepY[d];
    if (is_ink(nx, ny)) {
      *lastcrawl = d;
      *x = nx;
      *y = ny;
      return 0;
    }
  }
  return 1;
}

// docrawl(store, &c.x, &c.y, &c.lastcrawl), step for step.
inline int crawl_step(LineStore& store, Crawler& c) {
  if (!crawling::square(store, c)) {
    c.cy = c.bx = INT_MIN;
    return docrawl(store, &c.x, &c.y, &c.lastcrawl);
  }
  const int* order = crawltable[c.lastcrawl & 3];
  for (int i = 0; i < 4; ++i) {
    const int d = order[i];
    // Rows 1 + dy .. 3 + dy of the square, columns 1 + dx .. 3 + dx.
    const int top = 1 + crawling::kStepY[d];
    const int shift = 1 - crawling::kStepX[d];
    if (window::vote((c.b[top] >> shift) & 7u, (c.b[top + 1] >> shift) & 7u, (c.b[top + 2] >> shift) & 7u,
                     store.xorflag, kInkLevel)) {
      c.lastcrawl = d;
      c.x += crawling::kStepX[d];
      c.y += crawling::kStepY[d];
      return 0;
    }
  }
  return 1;
}

}  // namespace zorbel
