// The sync bar line: a least-squares line y = valc0 + valc1 * x through the
// middle of the first ink run below the frame's top edge, with one pass of
// outlier removal.
#include <climits>
#include <vector>

#include "recog/layout.hpp"
#include "recog/line_fit.hpp"
#include "zorbel/recog.hpp"

namespace zorbel {

namespace fitting {

int fit(const Sums& s, Geometry& geo) {
  if (s.n <= layout::kMinSyncSamples) return 1;
  const double divval = s.n * s.sumxi2 - s.sumxi * s.sumxi;
  if (divval <= 1) {
    geo.valc0 = s.sumyi / s.n;
    geo.valc1 = 0;
    return 1;
  }
  geo.valc0 = (s.sumyi * s.sumxi2 - s.sumxi * s.sumxiyi) / divval;
  geo.valc1 = (s.n * s.sumxiyi - s.sumxi * s.sumyi) / divval;
  return 0;
}

}  // namespace fitting

namespace {

using fitting::Sample;
using fitting::Sums;

// Skip the ink run that starts on the top line, skip the paper below it, and
// take the middle of the next ink run. Both that run and the paper after it
// must begin more than 10 lines above ymax, or the column gives no sample.
bool column_sample(LineStore& store, int x, int ymin, int ymax, Sample* s) {
  int y = ymin;
  while (getpoint(store, x, y, layout::kInkLevel) && y < ymax) ++y;
  while (!getpoint(store, x, y, layout::kInkLevel) && y < ymax) ++y;
  if (y >= ymax - layout::kBottomMargin) return false;
  const int yo = y;
  while (getpoint(store, x, y, layout::kInkLevel) && y < ymax) ++y;
  if (y >= ymax - layout::kBottomMargin) return false;
  const int yu = y - 1;
  *s = Sample{x, (yo + yu) * 0.5};
  return true;
}

}  // namespace

int gerade(Run& run, int xmin, int xmax, int ymin, int ymax) {
  // Every second column of the middle two thirds of the box.
  const int dx = xmax - xmin;
  std::vector<Sample> samples;
  Sums all;
  for (int x = xmin + dx / 6; x < xmax - dx / 6; x += 2) {
    Sample s{};
    if (column_sample(run.store, x, ymin, ymax, &s)) {
      samples.push_back(s);
      all.add(s);
    }
  }
  if (fitting::fit(all, run.geo)) return 1;

  // Mean squared residual against the first line, rounded to whole lines as
  // interpol gives it.
  double sig2 = 0;
  for (const Sample& s : samples) {
    const double sig = interpol(run.geo, s.x) - s.ymitte;
    sig2 += sig * sig;
  }
  sig2 /= all.n;

  // Keep samples within twice the root-mean-square residual of the first fit.
  Sums kept;
  for (const Sample& s : samples) {
    const double r = s.ymitte - interpol(run.geo, s.x);
    if (r * r <= 4.0 * sig2) kept.add(s);
  }
  return fitting::fit(kept, run.geo);
}

// Rounds halves up for every value of -0.5 or more (truncation toward zero
// after adding 0.5); -0.7 gives 0, not -1.
int interpol(const Geometry& geo, int x) {
  const double erg = x * geo.valc1 + geo.valc0 + 0.5;
  // A line beyond the int range cannot come from a fit over image columns;
  // clamp anyway, since converting such a double to int would be undefined.
  if (!(erg > INT_MIN)) return INT_MIN;
  if (!(erg < INT_MAX)) return INT_MAX;
  return static_cast<int>(erg);
}

}  // namespace zorbel
