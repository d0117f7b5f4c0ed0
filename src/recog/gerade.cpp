// The sync bar line: a least-squares line y = valc0 + valc1 * x through the
// middle of the first ink run below the frame's top edge, with one pass of
// outlier removal.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "zorbel/pixel_window.hpp"
#include "tuning.hpp"
#include "line_fit.hpp"
#include "zorbel/recog.hpp"

namespace zorbel {

namespace fitting {

int fit(const Sums& s, Geometry& geo) {
  if (s.n <= tuning::kMinSyncSamples) return 1;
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

// getpoint(store, x, y, kInkLevel) down one column, y never going back: a
// window inside the image on resident lines takes the bits of its two upper
// rows from the window one line up and reads only its new bottom row. A
// plain getpoint may reload lines, so the rows kept are forgotten after it.
struct ColumnVotes {
  int x;
  int y = INT_MIN;      // centre line of the bits kept; INT_MIN: none
  unsigned b[3] = {};   // bits x - 1 .. x + 1 of lines y - 1 .. y + 1
};

bool ink(LineStore& store, ColumnVotes& c, int y) {
  const int x = c.x;
  if (x >= 1 && x < store.picturex - 2 && y >= 1 && y < store.picturey - 1 && (store.xorflag & ~1) == 0) {
    if (c.y == y - 1) {
      if (const uint8_t* row = store.lineptrptr[static_cast<std::size_t>(y) + 1]) {
        c.b[0] = c.b[1];
        c.b[1] = c.b[2];
        c.b[2] = window::bits(row, x - 1, 3);
        c.y = y;
      }
    } else if (c.y != y) {
      const uint8_t* rows[3];
      if (window::resident(store, x - 1, x + 1, y - 1, 3, rows)) {
        for (int i = 0; i < 3; ++i) c.b[i] = window::bits(rows[i], x - 1, 3);
        c.y = y;
      }
    }
    if (c.y == y) return window::vote(c.b[0], c.b[1], c.b[2], store.xorflag, kInkLevel) != 0;
  }
  c.y = INT_MIN;
  return getpoint(store, x, y, kInkLevel) != 0;
}

// Skip the ink run that starts on the top line, skip the paper below it, and
// take the middle of the next ink run. Both that run and the paper after it
// must begin more than 10 lines above ymax, or the column gives no sample.
bool column_sample(LineStore& store, int x, int ymin, int ymax, Sample* s) {
  ColumnVotes c{x};
  int y = ymin;
  while (ink(store, c, y) && y < ymax) ++y;
  while (!ink(store, c, y) && y < ymax) ++y;
  if (y >= ymax - tuning::kBottomMargin) return false;
  const int yo = y;
  while (ink(store, c, y) && y < ymax) ++y;
  if (y >= ymax - tuning::kBottomMargin) return false;
  const int yu = y - 1;
  *s = Sample{x, (yo + yu) * 0.5};
  return true;
}

// The samples of every second column of the middle two thirds of the box,
// and their sums.
std::vector<Sample> bar_samples(LineStore& store, int xmin, int xmax, int ymin, int ymax, Sums* all) {
  const int dx = xmax - xmin;
  std::vector<Sample> samples;
  for (int x = xmin + dx / 6; x < xmax - dx / 6; x += 2) {
    Sample s{};
    if (column_sample(store, x, ymin, ymax, &s)) {
      samples.push_back(s);
      all->add(s);
    }
  }
  return samples;
}

}  // namespace

int gerade(Reader& rd, int xmin, int xmax, int ymin, int ymax) {
  Sums all;
  const std::vector<Sample> samples = bar_samples(rd.store, xmin, xmax, ymin, ymax, &all);
  if (fitting::fit(all, rd.geo)) return 1;

  // Mean squared residual against the first line, rounded to whole lines as
  // interpol gives it.
  double sig2 = 0;
  for (const Sample& s : samples) {
    const double sig = interpol(rd.geo, s.x) - s.ymitte;
    sig2 += sig * sig;
  }
  sig2 /= all.n;

  // Keep samples within twice the root-mean-square residual of the first fit.
  Sums kept;
  for (const Sample& s : samples) {
    const double r = s.ymitte - interpol(rd.geo, s.x);
    if (r * r <= 4.0 * sig2) kept.add(s);
  }
  return fitting::fit(kept, rd.geo);
}

int gerade_robust(Reader& rd, int xmin, int xmax, int ymin, int ymax) {
  Sums all;
  const std::vector<Sample> samples = bar_samples(rd.store, xmin, xmax, ymin, ymax, &all);
  if (fitting::fit(all, rd.geo)) return 1;
  // Each pass keeps the samples within three times the median distance of
  // the line before (and within two lines): a blot over the bar holds a
  // run of columns far off, which one pass of the mean's rule keeps.
  std::vector<double> r(samples.size());
  for (int pass = 0; pass < 3; ++pass) {
    for (std::size_t i = 0; i < samples.size(); ++i)
      r[i] = std::abs(samples[i].ymitte - (samples[i].x * rd.geo.valc1 + rd.geo.valc0));
    std::vector<double> sorted = r;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double limit = std::max(2.0, 3.0 * sorted[sorted.size() / 2]);
    Sums kept;
    for (std::size_t i = 0; i < samples.size(); ++i)
      if (r[i] <= limit) kept.add(samples[i]);
    if (fitting::fit(kept, rd.geo)) return 1;
  }
  return 0;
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
