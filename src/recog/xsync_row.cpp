// The XSYNC row: from the left main mark rightward, mark by mark, each new
// mark checked against the spacing predicted from the last two.
//
//   x3old     x2old     xold      x
//     ■ ─────── ■ ─────── ■ ─────── ■      s = xold - x3old + 1 (two spacings)
//                          |<- s/4 ->|<- s/2 ->|  accepted strictly between
//                          xold + s/4 and xold + 3s/4; a repair puts x at xold + s/2
#include <cmath>
#include <cstdlib>

#include "line_fit.hpp"
#include "locate_steps.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/report.hpp"
#include "zorbel/text.hpp"

namespace zorbel::locating {

int read_xsync_row(Reader& rd, int* yoff, Located* loc) {
  LineStore& st = rd.store;
  // Until two real spacings are known, the vertical mark pitch stands in for them.
  const int d = loc->yl - loc->yleftup;
  int xold = loc->xlsync;
  int x2old = loc->xlsync - d;
  int x3old = loc->xlsync - 2 * d;
  int oldxarea = rd.geo.midlastarea;
  loc->xerrcnt = 0;
  int x = loc->xl;
  int y = loc->yl;
  // The row as recorded: entry i is xsync[i], with the y the scan went on
  // along; entry 0 is the left main mark, recorded as such.
  TraceBlock* const tb = trace_block(rd.trace);
  if (tb) tb->xsync.push_back(TraceMark{x, y, false});
  for (int i = 0; i < format::kXsyncCount; ++i) {
    loc->xsync[i] = x;
    if (i < format::kXsyncCount - 1) {
      while (ink(st, x, y) && x < loc->xmax) ++x;   // the current mark
      while (!ink(st, x, y) && x < loc->xmax) ++x;  // the gap
      // At xmax nothing more is measured: every later entry gets this same x.
      if (x < loc->xmax) {
        const int s = xold - x3old + 1;
        bool repair = false;
        if (midpoint(rd, x, y, &x, &y, 1)) {
          pr_Info(rd.obs, cp437("XSYNC nicht ok, wird repariert"));
          repair = true;
        } else {
          const int xarea = rd.geo.midlastarea;
          if (x >= xold + (3 * s) / 4 || xarea > kMarkSizeFactor * oldxarea) {
            pr_Info(rd.obs, cp437("XSYNC suspekt, ich repariere."));
            repair = true;
          } else if (x <= xold + s / 4) {
            pr_Info(rd.obs, cp437("XSYNC suspekt, ich repariere!"));
            repair = true;
          } else {
            oldxarea = xarea;
          }
        }
        // Only x is repaired; the scan goes on along the y the measurement left.
        if (repair) {
          x = xold + s / 2;
          ++loc->xerrcnt;
        }
        x3old = x2old;
        x2old = xold;
        xold = x;
        if (tb) tb->xsync.push_back(TraceMark{x, y, repair});
      } else if (tb) {
        tb->xsync.push_back(TraceMark{x, y, false});
      }
    }
    if (loc->xerrcnt > tuning::kMaxXsyncRepairs)
      return reject(rd, yoff, loc->ymax, "Zuviele Reperaturen am XSYNC, Block nicht ok, ignoriert", kNothingHere);
  }
  return kLocated;
}

namespace {

// The centre of the mark met first within `reach` pixels of (px, y) going
// right; false when there is none or its walk fails.
bool mark_near(Reader& rd, int px, int y, int reach, int* xmark, int* ymark) {
  for (int x = px - reach; x <= px + reach; ++x)
    if (ink(rd.store, x, y)) return midpoint(rd, x, y, xmark, ymark, 1) == 0;
  return false;
}

}  // namespace

int read_xsync_spaced(Reader& rd, int* yoff, Located* loc) {
  constexpr int n = format::kXsyncCount;
  // The row's first and last marks are the main marks; the others lie evenly between.
  const double dx = static_cast<double>(loc->xr - loc->xl) / (n - 1);
  const double dy = static_cast<double>(loc->yr - loc->yl) / (n - 1);
  const int reach = static_cast<int>(dx / 4);
  const int area = rd.geo.midlastarea;
  bool good[n] = {};
  loc->xsync[0] = loc->xl;
  loc->xsync[n - 1] = loc->xr;
  good[0] = good[n - 1] = true;
  loc->xerrcnt = 0;
  // Least-squares line x = a + b * i through the marks measured; with too few
  // of them the even spacing itself (the block is then rejected anyway).
  fitting::Sums sums;
  Geometry line{0, static_cast<double>(loc->xl), dx};
  for (int i = 0; i < n; ++i) {
    if (i > 0 && i < n - 1) {
      const double px = loc->xl + i * dx;
      const int y = static_cast<int>(std::lround(loc->yl + i * dy));
      int xm = 0, ym = 0;
      good[i] = mark_near(rd, static_cast<int>(std::lround(px)), y, reach, &xm, &ym) &&
                std::abs(xm - px) <= reach && rd.geo.midlastarea <= kMarkSizeFactor * area;
      loc->xsync[i] = xm;
    }
    if (good[i]) sums.add(fitting::Sample{i, static_cast<double>(loc->xsync[i])});
  }
  fitting::fit(sums, line);
  TraceBlock* const tb = trace_block(rd.trace);
  for (int i = 0; i < n; ++i) {
    if (!good[i]) {
      loc->xsync[i] = interpol(line, i);
      ++loc->xerrcnt;
    }
    if (tb) tb->xsync.push_back(TraceMark{loc->xsync[i], static_cast<int>(std::lround(loc->yl + i * dy)), !good[i]});
  }
  if (loc->xerrcnt > n / 2)
    return reject(rd, yoff, loc->ymax, "Zuviele Reperaturen am XSYNC, Block nicht ok, ignoriert", kNothingHere);
  return kLocated;
}

}  // namespace zorbel::locating
