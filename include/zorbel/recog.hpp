// Block recognition: contour and line-fit geometry, block location and
// synchronisation. The line reading loop that follows is in zorbel/block.hpp.
//
//   direction codes: 0 left (x-1), 1 up (y-1), 2 right (x+1), 3 down (y+1)
//   y grows downward; "ink" is getpoint(x, y, 8) == 1
#pragma once

#include "zorbel/format.hpp"
#include "zorbel/state.hpp"

namespace zorbel {

// Probe order of the contour walk, by the direction of the previous step:
// turn left, straight on, turn right, turn back.
extern const int crawltable[4][4];

// One step along the outer contour: 0 moved, 1 no neighbour is ink.
int docrawl(LineStore& store, int* x, int* y, int* lastcrawl);
// Walks the contour of the mark whose edge pixel is (xhit, yhit): 0 with its
// centre and geo.midlastarea = contour length, 1 after 1000 steps (hit position, 1001).
int midpoint(Reader& rd, int xhit, int yhit, int* xmid, int* ymid, int direction);
// From inside a mark straight down to the next mark above ymax.
int nextdown(Reader& rd, int* x, int* y, int ymax, int* area);
// Least-squares line through the middle of the first ink run below the top edge.
int gerade(Reader& rd, int xmin, int xmax, int ymin, int ymax);
// The same line fitted past a run of columns far off it (a blot over the
// bar): the second try's, which refits three times through the samples near
// the line before.
int gerade_robust(Reader& rd, int xmin, int xmax, int ymin, int ymax);
// The last fitted line at column x, rounded.
int interpol(const Geometry& geo, int x);

// What location hands to the line reading loop.
struct Located {
  int xhit = 0, yhit = 0;
  int xmin = 0, xmax = 0, ymin = 0, ymax = 0;  // the frame walk's box
  int xleftup = 0, yleftup = 0, xrightup = 0, yrightup = 0;
  int xl = 0, yl = 0, xr = 0, yr = 0;  // main marks after repair
  int lefterr = 0, righterr = 0;
  int xlsync = 0, xrsync = 0;
  int oldlarea = 0, oldrarea = 0;
  int xerrcnt = 0;
  int xsync[format::kXsyncCount] = {};  // the XSYNC row: x of each of its 84 marks
  // The frame walk ran and its box was not taken for a page border: a
  // rejection from here on concerns a frame that was met.
  bool framed = false;
  // The second try placed an upper mark from the other side's (its own was lost).
  bool left_placed = false, right_placed = false;
};

// The location result that means "locked on, go on reading".
inline constexpr int kLocated = -1;

// Location and synchronisation: kLocated with *loc filled (its XSYNC row too),
// or the rejection's result (kNothingHere, kScanUnusable) with *yoff set.
// `second`: the reader's second try, for blocks of files printed with recovery
// blocks (a plain locate never does this): the column probe passes over
// specks, the frame walk takes a narrow paper gap between ink for ink, so that
// a frame cut by a scratch still closes, an upper mark lost under a blot is
// placed from the other side's, and each XSYNC mark is looked for where the
// main marks put it rather than where the last marks led.
int locate(Reader& rd, int* xoff, int* yoff, Located* loc, bool second = false);

// Pixel test used by every recognition step: ink when at least half of the
// weighted 3 x 3 neighbourhood is ink.
inline constexpr int kInkLevel = 8;

// A mark more than this many times the size of the last good mark of its kind
// is doubtful; location and the line reading loop both judge marks by it.
inline constexpr int kMarkSizeFactor = 2;

}  // namespace zorbel
