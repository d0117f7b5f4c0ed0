// Mark measurement: the centre and contour length of one mark, and the step
// from one mark straight down to the next.
#include <cstdint>

#include "crawler.hpp"
#include "tuning.hpp"
#include "zorbel/report.hpp"
#include "zorbel/text.hpp"
#include "zorbel/recog.hpp"

namespace zorbel {

// The centre is the rounded mean of the contour positions, summed as the walk
// goes (no point list). A failed step (no ink neighbour, e.g. a lone dot) is
// reported and still counts toward the minimum of 5 steps and the limit, so
// the walk always ends.
int midpoint(Reader& rd, int xhit, int yhit, int* xmid, int* ymid, int direction) {
  Crawler walker;
  walker.x = xhit;
  walker.y = yhit;
  walker.lastcrawl = direction;
  const int& x = walker.x;
  const int& y = walker.y;
  int cnt = 0;
  int32_t xsum = 0;
  int32_t ysum = 0;
  int32_t nosum = 0;
  int lastx = 0;
  int lasty = 0;
  while (cnt < 5 || x != xhit || y != yhit) {
    if (crawl_step(rd.store, walker))
      pr_Info(rd.obs, cp437("Warnung: Scanbild nicht sauber Fehler möglich. Level schlecht."));
    // A failed step leaves the position where it was: count it once only.
    if (x != lastx || y != lasty) {
      xsum += x;
      ysum += y;
      ++nosum;
    }
    lastx = x;
    lasty = y;
    ++cnt;
    // Tested before the closing test: a contour that would close on step 1001 fails.
    if (cnt > tuning::kMaxContour) {
      *xmid = xhit;
      *ymid = yhit;
      rd.geo.midlastarea = cnt;
      return 1;
    }
  }
  // Rounded division; for the non-negative sums of positions in the image this
  // rounds halves up.
  int cx = xhit;
  int cy = yhit;
  if (nosum != 0) {
    cx = static_cast<int>((xsum + nosum / 2) / nosum);
    cy = static_cast<int>((ysum + nosum / 2) / nosum);
  }
  // A ring or a hook can have its centre on paper; the hit is then the better guess.
  if (!getpoint(rd.store, cx, cy, kInkLevel)) {
    cx = xhit;
    cy = yhit;
  }
  *xmid = cx;
  *ymid = cy;
  rd.geo.midlastarea = cnt;
  return 0;
}

// Result 0 covers two cases: a mark was found (*x, *y its centre, *area its
// contour length), or ymax was reached (*x, *y unchanged, *area = the last
// measurement's length, whatever it was). Callers tell them apart by position.
int nextdown(Reader& rd, int* x, int* y, int ymax, int* area) {
  const int x1 = *x;
  int y1 = *y;
  while (getpoint(rd.store, x1, y1, kInkLevel) && y1 < ymax) ++y1;   // out of this mark
  while (!getpoint(rd.store, x1, y1, kInkLevel) && y1 < ymax) ++y1;  // across the paper
  if (y1 < ymax && midpoint(rd, x1, y1, x, y, 2)) return 1;
  *area = rd.geo.midlastarea;
  return 0;
}

}  // namespace zorbel
