// The column probe and the frame walk.
//
//   probe column xhit
//        |
//   ─────┼──────────── top edge of the frame (ink)
//   ─────●──────────── (xhit, yhit - 1): lowest ink of the run, the walk's start
//        ○             (xhit, yhit): first paper below it, the hit point
//
// The walk starts facing left with paper below, so it follows the frame's
// inner contour: left along the top edge, down the left side, along the
// bottom edge, up the right side and back. Its box is the inner frame box.
#include "crawler.hpp"
#include "locate_steps.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/report.hpp"
#include "zorbel/text.hpp"

namespace zorbel::locating {

int probe_column(Reader& rd, int xoff, int* yoff, Located* loc, bool second) {
  LineStore& st = rd.store;
  const int x = xoff;
  int y = *yoff;
  for (;;) {
    while (!ink(st, x, y) && y < st.picturey - tuning::kProbeStop) ++y;
    const int top = y;
    if (y < st.picturey - tuning::kProbeStop)
      while (ink(st, x, y) && y < st.picturey) ++y;
    if (!second || y - top >= tuning::kSpeckRun || y >= st.picturey - tuning::kProbeStop) break;
  }
  if (y >= st.picturey - tuning::kBottomMargin) {
    // Nothing met: shown like every rejection, but no trace block is begun
    // for it, so it is not recorded (reject records into the current block).
    pr_Info(rd.obs, cp437("keine Datenfelder mehr in diesem Bildabschnitt"));
    *yoff = st.picturey;
    return kNothingHere;
  }

  loc->xhit = x;
  loc->yhit = y;
  if (rd.trace) {
    rd.trace->blocks.emplace_back();
    rd.trace->blocks.back().xhit = x;
    rd.trace->blocks.back().yhit = y;
  }
  pr_Info(rd.obs, format437("Block bei x=%d, y=%d", loc->xhit, loc->yhit));
  pr_NeuBlock(rd.obs);
  return kLocated;
}

namespace {

// Ink, or paper with ink on both sides within kBridgeGap pixels, across the
// row or down the column: a scratch through a frame edge is bridged, the
// paper between the edge and the marks inside is not.
bool bridged_ink(LineStore& st, int x, int y) {
  if (ink(st, x, y)) return true;
  auto ink_within = [&](int dx, int dy) {
    for (int k = 1; k <= tuning::kBridgeGap; ++k)
      if (ink(st, x + k * dx, y + k * dy)) return true;
    return false;
  };
  return (ink_within(-1, 0) && ink_within(1, 0)) || (ink_within(0, -1) && ink_within(0, 1));
}

int too_small(Reader& rd, int* yoff, const Located* loc) {
  return reject(rd, yoff, loc->ymax + 2, "Der gefundene Block ist zu klein, ignoriert", kNothingHere);
}

}  // namespace

// The walk is deterministic in (x, y, lastcrawl), and it stops as soon as it
// leaves [0, picturex] x [0, picturey]. After its first 10 steps, a walk
// longer than there are such states has repeated one without passing its
// start pixel, and would go round that loop for ever. 4 * (picturex + 2) *
// (picturey + 2) exceeds the state count by more than those 10 steps; counted
// in 64 bits. (Each step can also be traced back - no two states the walk
// can reach lead to the same next state - so a walk should always come back
// to its start or leave the image; the bound keeps the promise that no image
// can hang the walk without resting on that argument.)
int64_t walk_limit(const LineStore& store) {
  return 4 * (int64_t{store.picturex} + 2) * (int64_t{store.picturey} + 2);
}

int walk_frame(Reader& rd, int yoff_in, int* yoff, Located* loc, int64_t limit, bool bridged) {
  LineStore& st = rd.store;
  const int xstart = loc->xhit;
  const int ystart = loc->yhit - 1;
  Crawler walker;
  walker.x = xstart;
  walker.y = ystart;
  walker.lastcrawl = 0;
  const int& x = walker.x;
  const int& y = walker.y;
  int cnt = 0;
  loc->xmin = st.picturex;
  loc->xmax = 0;
  loc->ymin = st.picturey;
  loc->ymax = 0;

  int64_t steps = 0;
  while ((cnt < 10 || x != xstart || y != ystart) && x >= 0 && x <= st.picturex && y >= 0 &&
         y <= st.picturey) {
    if (++steps > limit) return too_small(rd, yoff, loc);
    const bool stuck = bridged ? step_over(&walker.x, &walker.y, &walker.lastcrawl,
                                           [&](int nx, int ny) { return bridged_ink(st, nx, ny); })
                               : crawl_step(st, walker) != 0;
    if (stuck) {
      message(rd.obs, cp437("FEHLER: Punkte zu klein, bitte neu Scannen, besserer LEVEL nötig"));
      return reject(rd, yoff, st.picturey, "Scanbild nicht ok, ignoriert", kScanUnusable);
    }
    if (x < loc->xmin) loc->xmin = x;
    if (y < loc->ymin) loc->ymin = y;
    if (x > loc->xmax) loc->xmax = x;
    if (y > loc->ymax) loc->ymax = y;
    if (cnt < 10) ++cnt;
  }
  if (TraceBlock* tb = trace_block(rd.trace)) {
    tb->xmin = loc->xmin;
    tb->xmax = loc->xmax;
    tb->ymin = loc->ymin;
    tb->ymax = loc->ymax;
  }

  // A region reaching above the search start, or far above the hit, is the
  // image border (or a page edge), not a block.
  if (loc->ymin < yoff_in || loc->ymin < loc->yhit - tuning::kBorderRise)
    return reject(rd, yoff, loc->yhit + 10, "Der gefundene Block scheint ein Bildrand zu sein, ignoriert",
                  kNothingHere);
  loc->framed = true;
  // A walk that left the image has a box reaching past it.
  if (loc->xmin < 0 || loc->ymin < 0 || loc->xmax - loc->xmin < tuning::kMinBlockWidth ||
      loc->ymax - loc->ymin < tuning::kMinBlockHeight || loc->xmax > st.picturex || loc->ymax > st.picturey)
    return too_small(rd, yoff, loc);
  return kLocated;
}

}  // namespace zorbel::locating
