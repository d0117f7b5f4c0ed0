// The column search over the current image.
//
//   x = W/4        W/2 (or one block width right of the last stored block's centre)
//   |  column 1    |  column 2   ...   until x >= picturex - 100
//   v  ynext = 1   v  ynext = 1
//   each dorecog call searches down from ynext and leaves ynext below what it saw
#include <algorithm>

#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"
#include "zorbel/run.hpp"

namespace zorbel {

namespace {

// One column: dorecog until the column is used up. A call that moves ynext
// down by less than two rows ends the column, so the loop always ends.
// Returns whether a block was stored in it.
bool search_column(Run& run, const Recognizer& recognizer, const BlockSteps& steps, const char* warning, int* xnext,
                   int* xright, int* lastdx) {
  bool okflag = false;
  int ynext = 1;
  int yold = 0;
  do {
    yold = ynext;
    int dx = 0;
    int dy = 0;
    if (recognizer(run, xnext, &ynext, &dx, &dy) == kBlockAccepted) {
      *xright = *xnext + dx;
      *lastdx = dx;
      okflag = true;
      steps.stored(run, warning);
    } else {
      steps.failed(run);
    }
  } while (ynext < run.store.picturey && ynext > yold + 1);
  return okflag;
}

}  // namespace

void column_search(Run& run, const Recognizer& recognizer, const BlockSteps& steps) {
  // The header check refuses a plane count of 0; one plane keeps the division safe regardless.
  const int planes = std::max(1, static_cast<int>(run.store.PCXInfo.pixPlanes));
  const int w = run.store.picturex / planes;

  int xnext = w / 4;
  int xright = (w * 2) / 4;
  int lastdx = xnext;

  pr_Info(run.con, cp437("neue Block-Suche"));
  pr_Infon(run.con, format437("Suche in Spalte 1, bei x=%d   ", xnext), 5);
  search_column(run, recognizer, steps, "Warnung: Datei Fehler", &xnext, &xright, &lastdx);

  int xlast = xnext;
  xnext = xright;
  int colcnt = 0;
  // xnext grows by more than 100 per column, so the sweep ends at the right edge.
  while (xnext < run.store.picturex - 100 && xnext > xlast + 100) {
    xlast = xnext;
    ++colcnt;
    pr_Infon(run.con, format437("Suche in Spalte %d, bei x=%d   ", colcnt + 1, xnext), 5);
    if (!search_column(run, recognizer, steps, "Warnung: Datei offen", &xnext, &xright, &lastdx)) {
      // Nothing stored here: step one block width right of where dorecog left xnext.
      xright = xnext + lastdx;
    }
    xnext = xright;
  }
}

}  // namespace zorbel
