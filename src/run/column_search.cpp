// The column search over the current image.
//
//   x = W/4        W/2 (or one block width right of the last stored block's centre)
//   |  column 1    |  column 2   ...   until x >= picturex - 100
//   v  ynext = 1   v  ynext = 1
//   each dorecog call searches down from ynext and leaves ynext below what it saw
#include <algorithm>
#include <utility>

#include "zorbel/block.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/format.hpp"
#include "zorbel/run.hpp"
#include "zorbel/text.hpp"

namespace zorbel {

namespace {

// The attempt as a value, then to `done`; the reader's payload and kept
// lines end with it, as the store steps end them.
void attempt_made(Reader& rd, int result, int x, int y, int dx, int dy, const char* warning, bool pause,
                  PageResult* out, const AttemptDone& done) {
  out->attempts.push_back(Attempt{result, x, y, dx, dy, warning, rd.blk, pause});
  Block& b = rd.blk;
  b.fout = false;
  b.opened = false;
  b.payload.clear();
  b.kept = KeptLines{};
  b.keep_lines = false;
  if (done) done(out->attempts.back());
}

// One column: dorecog until the column is used up. A call that moves ynext
// down by less than two rows ends the column, so the loop always ends.
// Returns whether a block was accepted in it. `ours`: a block of our printer
// was accepted on the page so far; then the attempt that ends a column says
// only that the column is used up, and does not pause (an empty column of a
// last page that is not full, too).
bool search_column(Reader& rd, const Recognizer& recognizer, const char* warning, int* xnext, int* xright,
                   int* lastdx, bool* ours, PageResult* out, const AttemptDone& done) {
  bool okflag = false;
  int ynext = 1;
  int yold = 0;
  bool more = true;
  do {
    yold = ynext;
    int dx = 0;
    int dy = 0;
    const int r = recognizer(rd, xnext, &ynext, &dx, &dy);
    if (r == kBlockAccepted) {
      *xright = *xnext + dx;
      *lastdx = dx;
      okflag = true;
      *ours = *ours || format::has_identity(rd.blk.block_mark);
    }
    more = ynext < rd.store.picturey && ynext > yold + 1;
    attempt_made(rd, r, *xnext, ynext, dx, dy, warning, more || !*ours, out, done);
  } while (more);
  return okflag;
}

}  // namespace

void column_search(Reader& rd, const Recognizer& recognizer, PageResult* out, const AttemptDone& done) {
  // The header check refuses a plane count of 0; one plane keeps the division safe regardless.
  const int planes = std::max(1, rd.store.planes);
  const int w = rd.store.picturex / planes;

  int xnext = w / 4;
  int xright = (w * 2) / 4;
  int lastdx = xnext;
  bool ours = false;

  pr_Info(rd.obs, cp437("neue Block-Suche"));
  pr_Infon(rd.obs, format437("Suche in Spalte 1, bei x=%d   ", xnext), 5);
  search_column(rd, recognizer, "Warnung: Datei Fehler", &xnext, &xright, &lastdx, &ours, out, done);

  int xlast = xnext;
  xnext = xright;
  int colcnt = 0;
  // xnext grows by more than 100 per column, so the sweep ends at the right edge.
  while (xnext < rd.store.picturex - 100 && xnext > xlast + 100) {
    xlast = xnext;
    ++colcnt;
    pr_Infon(rd.obs, format437("Suche in Spalte %d, bei x=%d   ", colcnt + 1, xnext), 5);
    if (!search_column(rd, recognizer, "Warnung: Datei offen", &xnext, &xright, &lastdx, &ours, out, done)) {
      // Nothing accepted here: step one block width right of where dorecog left xnext.
      xright = xnext + lastdx;
    }
    xnext = xright;
  }
}

}  // namespace zorbel
