// The look of a gray page before it is made black and white: where the one
// split of the page falls between ink and paper, how much noise lies on
// both, whether the light leaves paper darker than the split somewhere, and
// how wide an edge between ink and paper is.
//
//   gray ──histogram──> split, ink and paper means
//        ──4 x 4 means──> regions of 8 mm: their paper below the split?
//                         flat blocks: noise
//                         steps between flat ink and flat paper: edge width
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pix.hpp"
#include "zorbel/look.hpp"

namespace zorbel {

namespace {

using bitmap::PixPtr;

// The pixels of a Leptonica 8-bit page, and of its 4 x 4 means.
struct Gray {
  const l_uint32* data = nullptr;
  l_int32 wpl = 0;
  int w = 0, h = 0;
  explicit Gray(Pix* p) : data(pixGetData(p)), wpl(pixGetWpl(p)), w(pixGetWidth(p)), h(pixGetHeight(p)) {}
  int at(int x, int y) const { return static_cast<int>(GET_DATA_BYTE(data + static_cast<std::ptrdiff_t>(y) * wpl, x)); }
};

// The one split of the page as the front end makes it (bitmap_steps.cpp):
// Otsu's, placed in the middle of the two class means.
bool split(Pix* gray, GrayLook* g) {
  Numa* hist = pixGetGrayHistogram(gray, 2);
  if (hist == nullptr) return false;
  l_int32 at = 0;
  l_float32 dark = 0, light = 0;
  const l_ok bad = numaSplitDistribution(hist, 0.0f, &at, &dark, &light, nullptr, nullptr, nullptr);
  numaDestroy(&hist);
  if (bad) return false;
  g->ink = dark;
  g->paper = light;
  g->threshold = static_cast<int>(std::lround((dark + light) / 2.0f));
  return true;
}

// The light over the page: the lightest 4 x 4 mean of each region of about
// 8 mm, which holds paper somewhere however densely it is printed or
// blurred (the gaps between blocks, two cells left blank side by side). A
// region whose lightest is darker than the split is a place where paper
// comes out as ink: the light falls off there (a lamp's or a lens's
// vignette, the shadow of a fold or of a lid left open) or where ink covers
// it all (a blot, a block's area of solid cells); where the light falls off,
// other regions between lie dim, their paper less than 80 % of the
// lightest's. A region whose darkest is lighter than the split holds no
// ink: the margins and gaps of a page printed dark on light, which a page
// saved inverted has none of.
void light(const Gray& r, int region, GrayLook* g) {
  int all = 0, dark = 0, dim = 0, light = 0;
  std::vector<int> lightest;
  g->darkest = 255;
  g->lightest = 0;
  for (int ty = 0; ty + region <= r.h; ty += region)
    for (int tx = 0; tx + region <= r.w; tx += region) {
      int lo = 255, hi = 0;
      for (int y = ty; y < ty + region; ++y)
        for (int x = tx; x < tx + region; ++x) {
          lo = std::min(lo, r.at(x, y));
          hi = std::max(hi, r.at(x, y));
        }
      ++all;
      if (hi < g->threshold) ++dark;
      if (lo > g->threshold) ++light;
      lightest.push_back(hi);
      g->darkest = std::min(g->darkest, hi);
      g->lightest = std::max(g->lightest, hi);
    }
  for (const int hi : lightest) dim += hi >= g->threshold && hi * 5 < g->lightest * 4 ? 1 : 0;
  g->regions = all;
  g->dark_share = all > 0 ? static_cast<double>(dark) / all : 0.0;
  g->dim_share = all > 0 ? static_cast<double>(dim) / all : 0.0;
  g->light_share = all > 0 ? static_cast<double>(light) / all : 0.0;
}

// Which side of the split a 4 x 4 mean lies on, with a margin of a quarter
// of the step: -1 ink, 1 paper, 0 near the split.
int side(const GrayLook& g, int v) {
  const double margin = (g.paper - g.ink) / 4;
  if (v < g.threshold - margin) return -1;
  if (v > g.threshold + margin) return 1;
  return 0;
}

// The noise: the spread of the 16 pixels of a 4 x 4 block that lies, with
// its four neighbours, well on one side of the split (inside a frame edge,
// a run of dots, the paper between blocks), where neither print nor blur
// changes the gray. The median over such blocks, as a standard deviation.
void noise(const Gray& full, const Gray& r, GrayLook* g) {
  std::vector<double> var;
  // Every block on a grid that keeps the work near 64 000 blocks.
  const int every = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(r.w) * r.h / 64000.0)));
  for (int y = 1; y + 1 < r.h; y += every)
    for (int x = 1; x + 1 < r.w; x += every) {
      const int s = side(*g, r.at(x, y));
      if (s == 0 || side(*g, r.at(x - 1, y)) != s || side(*g, r.at(x + 1, y)) != s ||
          side(*g, r.at(x, y - 1)) != s || side(*g, r.at(x, y + 1)) != s)
        continue;
      double sum = 0, sq = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
          const double v = full.at(4 * x + i, 4 * y + j);
          sum += v;
          sq += v * v;
        }
      var.push_back(std::max(0.0, (sq - sum * sum / 16) / 15));
    }
  if (var.empty()) return;
  std::nth_element(var.begin(), var.begin() + static_cast<std::ptrdiff_t>(var.size() / 2), var.end());
  g->noise = std::sqrt(var[var.size() / 2]);
}

// The width of one edge: the profile of `n` full pixels from `from` along
// the line (averaged over the 4 pixels across it), its plateaus the means of
// its first and last 8 pixels; the distance between where it crosses 25 %
// and 75 % of the way from one to the other, each crossing placed between
// two pixels by linear interpolation. -1 when the step is too small.
template <class At>
double edge_width(At at, int from, double step) {
  constexpr int n = 28;
  double p[n];
  for (int k = 0; k < n; ++k) {
    double s = 0;
    for (int j = 0; j < 4; ++j) s += at(from + k, j);
    p[k] = s / 4;
  }
  double a = 0, b = 0;
  for (int k = 0; k < 8; ++k) {
    a += p[k] / 8;
    b += p[n - 1 - k] / 8;
  }
  if (std::fabs(b - a) < step / 2) return -1;
  auto crossing = [&](double level) {
    for (int k = 0; k + 1 < n; ++k) {
      const double u = (p[k] - level) * (b > a ? 1 : -1), v = (p[k + 1] - level) * (b > a ? 1 : -1);
      if (u < 0 && v >= 0) return k + u / (u - v);
    }
    return -1.0;
  };
  const double x25 = crossing(a + (b - a) / 4), x75 = crossing(a + 3 * (b - a) / 4);
  if (x25 < 0 || x75 < 0) return -1;
  return std::fabs(x75 - x25);
}

// Edges between flat ink and flat paper: along every fourth line of 4 x 4
// means, two means well on one side, then within three means two well on
// the other (so the step lies within 12 pixels with 8 flat ones on each
// side); the width measured on the full pixels there, across and down the
// page, up to some thousands of edges spread over it.
void edges(const Gray& full, const Gray& r, GrayLook* g) {
  std::vector<double> widths;
  const double step = g->paper - g->ink;
  constexpr std::size_t kMost = 8000;
  for (int dir = 0; dir < 2; ++dir) {
    const int lines = dir == 0 ? r.h : r.w, len = dir == 0 ? r.w : r.h;
    const std::size_t most = widths.size() + kMost / 2;
    for (int l = 0; l < lines && widths.size() < most; l += 4) {
      auto mean = [&](int k) { return dir == 0 ? r.at(k, l) : r.at(l, k); };
      for (int k = 3; k + 3 < len; ++k) {
        const int s = side(*g, mean(k - 3));
        if (s == 0 || side(*g, mean(k - 2)) != s || side(*g, mean(k + 2)) != -s || side(*g, mean(k + 3)) != -s)
          continue;
        const int from = 4 * (k - 3);
        const double wd =
            dir == 0 ? edge_width([&](int x, int j) { return full.at(x, 4 * l + j); }, from, step)
                     : edge_width([&](int y, int j) { return full.at(4 * l + j, y); }, from, step);
        if (wd >= 0) widths.push_back(wd);
        k += 3;  // past this edge
      }
    }
  }
  g->edges = static_cast<int>(widths.size());
  if (widths.empty()) return;
  std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2), widths.end());
  g->edge = widths[widths.size() / 2];
}

}  // namespace

namespace bitmap {

GrayLook look_at_gray(Pix* gray, int dpi) {
  GrayLook g;
  // Room for a tile and an edge's profile.
  if (pixGetDepth(gray) != 8 || pixGetWidth(gray) < 32 || pixGetHeight(gray) < 32) return g;
  if (!split(gray, &g)) return g;
  g.measured = true;
  if (g.paper - g.ink < 2) return g;
  const PixPtr half(pixScaleAreaMap2(gray));
  const PixPtr quarter(half ? pixScaleAreaMap2(half.get()) : nullptr);
  if (!quarter) return g;
  const Gray full(gray), r(quarter.get());
  // 8 mm in 4 x 4 means (31 at 400 dpi); 400 dpi where the file does not say.
  const int at = dpi > 0 ? dpi : 400;
  noise(full, r, &g);
  light(r, std::max(4, at * 80 / 254 / 4), &g);
  // Where noise is more than an eighth of the step, it moves the crossings
  // of an edge more than blur does: no width is measured.
  if (g.noise >= 0 && g.noise * 8 <= g.paper - g.ink) edges(full, r, &g);
  return g;
}

}  // namespace bitmap

GrayLook look_at_gray(const uint8_t* rows, int width, int height, std::ptrdiff_t stride, int dpi) {
  if (rows == nullptr || width < 1 || height < 1) return GrayLook{};
  const PixPtr pix(pixCreate(width, height, 8));
  if (!pix) return GrayLook{};
  l_uint32* data = pixGetData(pix.get());
  const l_int32 wpl = pixGetWpl(pix.get());
  for (int y = 0; y < height; ++y) {
    l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
    const uint8_t* src = rows + y * stride;
    for (int x = 0; x < width; ++x) SET_DATA_BYTE(line, x, src[x]);
  }
  return bitmap::look_at_gray(pix.get(), dpi);
}

}  // namespace zorbel
