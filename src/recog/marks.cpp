// The sync bar line, the upper marks on it and the main marks below them.
//
//   xmin                       xmittel                        xmax
//   ║ gap ■ gap ▬▬▬▬▬▬▬▬▬▬▬▬ sync bar ▬▬▬▬▬▬▬▬▬▬▬▬ gap ■ gap ║   upper marks (xleftup, xrightup)
//   ║     ■                                             ■     ║   main marks, one pitch lower
#include "locate_steps.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/report.hpp"
#include "zorbel/text.hpp"

namespace zorbel::locating {

namespace {

// From the frame's side inward along the sync bar line: over the side's ink
// (where it reaches the line), over the gap, onto the first mark. The walk
// starts facing back toward the gap: direction 1 from the left, 3 from the right.
int upper_mark(Reader& rd, int from, int step, int xmittel, int direction, int* xmark, int* ymark) {
  LineStore& st = rd.store;
  auto short_of_middle = [&](int x) { return step > 0 ? x < xmittel : x > xmittel; };
  int x = from;
  while (short_of_middle(x) && ink(st, x, interpol(rd.geo, x))) x += step;
  while (short_of_middle(x) && !ink(st, x, interpol(rd.geo, x))) x += step;
  if (!short_of_middle(x)) return 2;
  return midpoint(rd, x, interpol(rd.geo, x), xmark, ymark, direction) ? 1 : 0;
}

constexpr const char* kNoBarMark = "Synchronbalken nicht ok, Block ignoriert";
constexpr const char* kBadUpperMark = "Block nicht ok, mittlere Synchronmarken fehlerhaft, ignoriert";

// One main mark below its upper mark: 1 when it is unusable.
int main_mark(Reader& rd, int ymax, int* xm, int* ym, int* oldarea, const char* failed, const char* suspect) {
  int area = 0;
  if (nextdown(rd, xm, ym, ymax, &area)) {
    pr_Info(rd.obs, cp437(failed));
    return 1;
  }
  if (area > kMarkSizeFactor * *oldarea) {
    pr_Info(rd.obs, cp437(suspect));
    return 1;
  }
  *oldarea = area;
  return 0;
}

// The sync bar line just fitted, into the block's trace (when traced).
TraceBlock* trace_fit(Reader& rd) {
  TraceBlock* const tb = trace_block(rd.trace);
  if (tb) {
    tb->fitted = true;
    tb->valc0 = rd.geo.valc0;
    tb->valc1 = rd.geo.valc1;
  }
  return tb;
}

}  // namespace

int find_upper_marks(Reader& rd, int* yoff, Located* loc) {
  pr_Info(rd.obs, cp437("Suche im Block nach Synchronfeldern bitte warten"));
  if (gerade(rd, loc->xmin, loc->xmax, loc->ymin, loc->ymax))
    return reject(rd, yoff, loc->ymax, "kein gueltiger Block", kNothingHere);
  TraceBlock* const tb = trace_fit(rd);
  const int xmittel = (loc->xmax + loc->xmin) / 2;

  int r = upper_mark(rd, loc->xmin, +1, xmittel, 1, &loc->xleftup, &loc->yleftup);
  if (r == 2) return reject(rd, yoff, loc->ymax, kNoBarMark, kNothingHere);
  if (r == 1) return reject(rd, yoff, loc->ymax, kBadUpperMark, kNothingHere);
  loc->oldlarea = rd.geo.midlastarea;
  if (tb) tb->upper[0] = TraceMark{loc->xleftup, loc->yleftup, false};

  r = upper_mark(rd, loc->xmax, -1, xmittel, 3, &loc->xrightup, &loc->yrightup);
  if (r == 2) return reject(rd, yoff, loc->ymax, kNoBarMark, kNothingHere);
  if (r == 1) return reject(rd, yoff, loc->ymax, kBadUpperMark, kNothingHere);
  loc->oldrarea = rd.geo.midlastarea;
  if (tb) tb->upper[1] = TraceMark{loc->xrightup, loc->yrightup, false};
  pr_Info(rd.obs, cp437("Linke und rechte Synchronmarke gefunden"));

  // Marks of one kind differ by at most a factor of 2; exactly 2 passes.
  if (kMarkSizeFactor * loc->oldrarea < loc->oldlarea)
    return reject(rd, yoff, loc->ymax, "linke Marke suspekt, Fehler", kNothingHere);
  if (kMarkSizeFactor * loc->oldlarea < loc->oldrarea)
    return reject(rd, yoff, loc->ymax, "rechte Marke suspekt, Fehler", kNothingHere);
  return kLocated;
}

int find_upper_marks_either(Reader& rd, int* yoff, Located* loc) {
  // The same status lines as the plain search where it finds what that finds.
  pr_Info(rd.obs, cp437("Suche im Block nach Synchronfeldern bitte warten"));
  if (gerade_robust(rd, loc->xmin, loc->xmax, loc->ymin, loc->ymax))
    return reject(rd, yoff, loc->ymax, "kein gueltiger Block", kNothingHere);
  TraceBlock* const tb = trace_fit(rd);
  const int xmittel = (loc->xmax + loc->xmin) / 2;
  bool left = upper_mark(rd, loc->xmin, +1, xmittel, 1, &loc->xleftup, &loc->yleftup) == 0;
  loc->oldlarea = rd.geo.midlastarea;
  bool right = upper_mark(rd, loc->xmax, -1, xmittel, 3, &loc->xrightup, &loc->yrightup) == 0;
  loc->oldrarea = rd.geo.midlastarea;
  // Of two marks more than twice apart in size, the larger holds more than a mark.
  if (left && right && kMarkSizeFactor * loc->oldrarea < loc->oldlarea) left = false;
  if (left && right && kMarkSizeFactor * loc->oldlarea < loc->oldrarea) right = false;
  if (!left && !right) return reject(rd, yoff, loc->ymax, kBadUpperMark, kNothingHere);
  if (left && right) pr_Info(rd.obs, cp437("Linke und rechte Synchronmarke gefunden"));
  // The printer puts the upper marks as far from either side: the lost one
  // is the other mirrored about the frame's middle, on the sync bar line.
  if (!left) {
    loc->xleftup = loc->xmin + (loc->xmax - loc->xrightup);
    loc->yleftup = interpol(rd.geo, loc->xleftup);
    loc->oldlarea = loc->oldrarea;
    loc->left_placed = true;
    pr_Info(rd.obs, cp437("Linke Synchronmarke nach der rechten gesetzt"));
  }
  if (!right) {
    loc->xrightup = loc->xmax - (loc->xleftup - loc->xmin);
    loc->yrightup = interpol(rd.geo, loc->xrightup);
    loc->oldrarea = loc->oldlarea;
    loc->right_placed = true;
    pr_Info(rd.obs, cp437("Rechte Synchronmarke nach der linken gesetzt"));
  }
  if (tb) {
    tb->upper[0] = TraceMark{loc->xleftup, loc->yleftup, loc->left_placed};
    tb->upper[1] = TraceMark{loc->xrightup, loc->yrightup, loc->right_placed};
  }
  return kLocated;
}

int find_main_marks(Reader& rd, int* yoff, Located* loc) {
  loc->xl = loc->xleftup;
  loc->yl = loc->yleftup;
  loc->xr = loc->xrightup;
  loc->yr = loc->yrightup;
  // Below an upper mark placed from the other side lies what hid it: the
  // main mark is placed as an unusable one is.
  loc->lefterr = loc->left_placed ? 1
                                  : main_mark(rd, loc->ymax, &loc->xl, &loc->yl, &loc->oldlarea,
                                              "Linke Hauptsynchronmarke Fehler, wird repariert",
                                              "Linke Hauptsynchronmarke suspekt, wird repariert.");
  loc->righterr = loc->right_placed ? 1
                                    : main_mark(rd, loc->ymax, &loc->xr, &loc->yr, &loc->oldrarea,
                                                "Rechte Hauptsynchronmarke Fehler, wird repariert",
                                                "Rechte Hauptsynchronmarke suspekt, wird repariert.");

  // An unusable mark takes its upper mark's column and the other side's
  // vertical step; with both unusable, the nominal pitch.
  if (loc->lefterr && loc->righterr) {
    loc->xl = loc->xleftup;
    loc->xr = loc->xrightup;
    loc->yl = loc->yleftup + tuning::kNominalPitch;
    loc->yr = loc->yrightup + tuning::kNominalPitch;
  } else if (loc->lefterr) {
    loc->xl = loc->xleftup;
    loc->yl = loc->yleftup + (loc->yr - loc->yrightup);
  } else if (loc->righterr) {
    loc->xr = loc->xrightup;
    loc->yr = loc->yrightup + (loc->yl - loc->yleftup);
  }

  if (TraceBlock* tb = trace_block(rd.trace)) {
    tb->main[0] = TraceMark{loc->xl, loc->yl, loc->lefterr != 0};
    tb->main[1] = TraceMark{loc->xr, loc->yr, loc->righterr != 0};
  }
  loc->xlsync = loc->xl;
  loc->xrsync = loc->xr;
  if (loc->xr - loc->xl < tuning::kMinBlockWidth)
    return reject(rd, yoff, loc->ymax, "Block zu schmal, ignoriert", kNothingHere);
  return kLocated;
}

}  // namespace zorbel::locating
