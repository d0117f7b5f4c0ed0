// The look of a page as the reader sees it, black and white: how much of it
// is ink, the period of its cells (the mark pitch), the angle its rows of
// cells stand at, and which way up its blocks stand.
//
//   a block, as the printer draws it (docs/format.md):
//
//   ████████████████████████  top edge: some 4 pitches thick
//   █ ▪ ▪ ▪ ▪ ▪ ▪ ▪ ▪ ▪ ▪ ▪ █  sync bar, marks, cells
//   █ ▪▪ ▪ ▪▪▪  ▪ ▪▪  ▪ ▪▪ █
//   █▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄█  bottom edge: under a pitch
//
// Down a strip through a column of blocks, a page the right way up meets a
// thick edge first and a thin one last; a page on its head the other way.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pix.hpp"
#include "zorbel/look.hpp"

namespace zorbel {

namespace {

using bitmap::PixPtr;

// The page as a Leptonica image, 1 = ink as getpixel reads it. Each line is
// made resident by getpixel (a PCX line that did not fit is decoded again)
// and copied before the next is asked for. The last column reads as outside
// (getpixel), so it is left out.
PixPtr pix_of(LineStore& store, int w, int h) {
  PixPtr pix(pixCreate(w, h, 1));
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix.get());
  const l_int32 wpl = pixGetWpl(pix.get());
  const int bytes = (w + 7) / 8;
  const uint8_t flip = store.xorflag ? 0xFF : 0x00;
  const uint8_t last = static_cast<uint8_t>(0xFF00 >> (w % 8 == 0 ? 8 : w % 8));
  for (int y = 0; y < h; ++y) {
    getpixel(store, 0, y);
    const uint8_t* line = store.lineptrptr[static_cast<std::size_t>(y)];
    l_uint32* out = data + static_cast<std::ptrdiff_t>(y) * wpl;
    for (int b = 0; b < bytes; ++b) {
      uint8_t v = line != nullptr ? static_cast<uint8_t>(line[b] ^ flip) : 0;
      if (b == bytes - 1) v &= last;
      SET_DATA_BYTE(out, b, v);
    }
  }
  return pix;
}

// Ink over the page, and in a strip along its four edges a fiftieth of its
// short side wide: on a page the right way round both are paper mostly.
void ink(Pix* pix, PageLook* look) {
  const int w = pixGetWidth(pix), h = pixGetHeight(pix);
  l_int32 all = 0;
  pixCountPixels(pix, &all, nullptr);
  look->ink_share = static_cast<double>(all) / (static_cast<double>(w) * h);
  const int s = std::max(1, std::min(w, h) / 50);
  BOX* inner = boxCreate(s, s, w - 2 * s, h - 2 * s);
  PixPtr core(pixClipRectangle(pix, inner, nullptr));
  boxDestroy(&inner);
  l_int32 in = 0;
  if (core) pixCountPixels(core.get(), &in, nullptr);
  const double border = static_cast<double>(w) * h - static_cast<double>(w - 2 * s) * (h - 2 * s);
  look->border_ink = border > 0 ? (all - in) / border : 0.0;
}

// The most common length in a histogram of run lengths, placed between its
// neighbours by their counts.
double mode(const std::vector<long>& hist) {
  std::size_t best = 1;
  for (std::size_t i = 1; i < hist.size(); ++i)
    if (hist[i] > hist[best]) best = i;
  if (hist[best] == 0) return 0;
  double n = 0, sum = 0;
  for (std::size_t i = best - 1; i <= best + 1 && i < hist.size(); ++i) {
    n += static_cast<double>(hist[i]);
    sum += static_cast<double>(hist[i]) * static_cast<double>(i);
  }
  return sum / n;
}

// The mark pitch from the cells along the rows. A run of k marked cells is
// (k - 1) c + d long, the paper between two runs m c + (c - d), for cells c
// apart (half the mark pitch) and dots d wide; in random data one cell is
// the commonest run of either, so the commonest ink run and the commonest
// paper run add up to 2 c, the mark pitch, however fat or thin the dots came
// out. Every second row; runs at the row's ends are not whole and left out.
double run_pitch(Pix* pix) {
  const int w = pixGetWidth(pix), h = pixGetHeight(pix);
  constexpr std::size_t kLongest = 128;
  std::vector<long> inked(kLongest, 0), paper(kLongest, 0);
  std::vector<l_int32> xs(static_cast<std::size_t>(w / 2 + 2)), xe(xs.size());
  long runs = 0;
  for (int y = 0; y < h; y += 2) {
    l_int32 n = 0;
    if (pixFindHorizontalRuns(pix, y, xs.data(), xe.data(), &n)) continue;
    for (l_int32 i = 0; i < n; ++i) {
      const auto len = static_cast<std::size_t>(xe[i] - xs[i] + 1);
      if (xs[i] > 0 && xe[i] < w - 1 && len < kLongest) ++inked[len];
      if (i + 1 < n) {
        const auto gap = static_cast<std::size_t>(xs[i + 1] - xe[i] - 1);
        if (gap < kLongest) ++paper[gap];
      }
      ++runs;
    }
  }
  // Too few runs for a page of cells.
  if (runs < 2000) return 0;
  const double a = mode(inked), b = mode(paper);
  return a > 0 && b > 0 ? a + b : 0;
}

// Leptonica's sweep and search over the differential variance of row sums,
// as the front end's (bitmap_steps.cpp), but over 45 degrees either way and
// the page reduced as far as its short side keeps 150 pixels.
void skew(Pix* pix, PageLook* look) {
  const int side = std::min(pixGetWidth(pix), pixGetHeight(pix));
  int sweep = 8;
  while (sweep > 1 && side / sweep < 150) sweep /= 2;
  const int search = std::max(1, sweep / 2);
  l_float32 angle = 0, conf = 0;
  if (pixFindSkewSweepAndSearch(pix, &angle, &conf, sweep, search, 45.0f, 1.0f, 0.01f)) return;
  if (conf < 3.0f) return;
  look->skew_measured = true;
  look->skew = -static_cast<double>(angle);
}

// Rows of a vertical strip that are ink across it (85 % or more), as runs.
struct Band {
  int top = 0, height = 0;
};
std::vector<Band> bands(Pix* pix, int x, int width) {
  std::vector<Band> out;
  BOX* box = boxCreate(x, 0, width, pixGetHeight(pix));
  PixPtr strip(pixClipRectangle(pix, box, nullptr));
  boxDestroy(&box);
  if (!strip) return out;
  Numa* rows = pixCountPixelsByRow(strip.get(), nullptr);
  if (rows == nullptr) return out;
  const int n = numaGetCount(rows);
  const int full = pixGetWidth(strip.get());
  int start = -1;
  for (int y = 0; y <= n; ++y) {
    l_int32 c = 0;
    if (y < n) numaGetIValue(rows, y, &c);
    const bool solid = y < n && c * 100 >= full * 85;
    if (solid && start < 0) start = y;
    if (!solid && start >= 0) {
      out.push_back(Band{start, y - start});
      start = -1;
    }
  }
  numaDestroy(&rows);
  return out;
}

// The strips down the page that the way up and the frame pitch look at.
constexpr int kStrips = 32;
int strip_x(int w, int k) { return static_cast<int>((k + 0.25) * w / kStrips); }
int strip_width(int w) { return std::max(4, w / (2 * kStrips)); }

// The printer's top edge is 64 / 15 pitches thick (print/geometry.cpp), its
// bottom edge and sync bar under one: down a strip through a column of
// blocks the thickest band is a top edge, whatever blur or too few pixels
// did to the cells. The median over the strips that meet one; 0 when fewer
// than four do. Bands longer than a twentieth of the page are side edges.
constexpr double kTopEdgePitches = 64.0 / 15.0;
double frame_pitch(Pix* pix) {
  const int w = pixGetWidth(pix), h = pixGetHeight(pix);
  std::vector<int> thickest;
  for (int k = 0; k < kStrips; ++k) {
    if (strip_x(w, k) + strip_width(w) > w) break;
    int most = 0;
    for (const Band& b : bands(pix, strip_x(w, k), strip_width(w)))
      if (b.height >= 4 && b.height <= h / 20) most = std::max(most, b.height);
    if (most > 0) thickest.push_back(most);
  }
  if (thickest.size() < 4) return 0;
  std::nth_element(thickest.begin(), thickest.begin() + static_cast<std::ptrdiff_t>(thickest.size() / 2),
                   thickest.end());
  return thickest[thickest.size() / 2] / kTopEdgePitches;
}

// The cells' pitch where it agrees with the frames' within half again (the
// frames are our printer's; another printer's may differ a little); the
// frames' where the cells no longer show it (blurred into each other, or
// cut into specks by noise).
double pitch(double cells, double frames) {
  if (frames > 0 && (cells == 0 || cells > 1.5 * frames || cells < frames / 1.5)) return frames;
  return cells;
}

// Votes for the page's way up, from strips across it: a strip's first band
// from the top and its last, each a top edge (some 4 pitches thick) or a
// bottom edge (under a pitch), the other kind standing a block's height
// (many pitches) away. A band longer than any top edge (a side edge the
// strip runs along, a block's area of solid cells) has no say, nor has the
// end of a strip where one stands.
void way_up(Pix* pix, double p, int* upright, int* upside_down) {
  *upright = *upside_down = 0;
  if (p < 3) return;
  const int w = pixGetWidth(pix);
  const int width = strip_width(w);
  auto thick = [&](const Band& b) { return b.height >= 2.5 * p && b.height <= 12 * p; };
  auto thin = [&](const Band& b) { return b.height <= 1.5 * p; };
  auto edge = [&](const Band& b) { return b.height <= 12 * p; };
  auto far_from = [&](const Band& a, const Band& b) { return std::abs(b.top - a.top) >= 20 * p; };
  for (int k = 0; k < kStrips; ++k) {
    const int x = strip_x(w, k);
    if (x + width > w) break;
    const std::vector<Band> bs = bands(pix, x, width);
    if (bs.size() < 2) continue;
    const Band& first = bs.front();
    const Band& last = bs.back();
    if (edge(first)) {
      const auto next_thick = std::find_if(bs.begin() + 1, bs.end(), thick);
      if (thick(first)) ++*upright;
      if (thin(first) && next_thick != bs.end() && far_from(first, *next_thick)) ++*upside_down;
    }
    if (edge(last)) {
      const auto prev_thick = std::find_if(bs.rbegin() + 1, bs.rend(), thick);
      if (thick(last)) ++*upside_down;
      if (thin(last) && prev_thick != bs.rend() && far_from(last, *prev_thick)) ++*upright;
    }
  }
}

}  // namespace

PageLook look_at_page(LineStore& store) {
  PageLook look;
  // Several planes lie side by side in a line, or several bits make a
  // pixel: no page of cells to measure (a page in memory has no PCX header).
  const PCXFileHDR& pcx = store.PCXInfo;
  if (store.planes != 1 || (pcx.dMAN == kPcxManufacturer && pcx.pixbits != 1)) return look;
  const int w = store.picturex - 1, h = store.picturey;
  if (w < 64 || h < 64) return look;
  // No larger page than the front end reads: a PCX header may claim one of
  // 32767 x 32767 pixels with a file of a few bytes, whose lines cost the
  // line store nothing but would cost the look a copy of the whole page.
  if (static_cast<long long>(w) * h > static_cast<long long>(kMaxPageShortSide) * kMaxPageLongSide) return look;
  bitmap::quiet_libraries();
  const PixPtr pix = pix_of(store, w, h);
  if (!pix) return look;
  look.measured = true;
  look.xorflag = store.xorflag;
  ink(pix.get(), &look);
  // Paper with a few specks: nothing printed to measure.
  if (look.ink_share < kSomeInk) return look;
  // An inverted page is measured as it reads with -i.
  if (looks_inverted(look.ink_share, look.border_ink)) pixInvert(pix.get(), pix.get());
  skew(pix.get(), &look);
  // On a page turned by a degree or more the pitch is not measured: a strip
  // runs along inside a side edge for many rows, so its bands are no top
  // edges, and the rows cut across the cells, whose runs then break up or
  // run together.
  if (!look.skew_measured || std::fabs(look.skew) < 1.0) {
    look.frame_pitch = frame_pitch(pix.get());
    look.pitch = pitch(run_pitch(pix.get()), look.frame_pitch);
  }
  way_up(pix.get(), look.pitch, &look.upright, &look.upside_down);
  // Turned by a quarter, the page's blocks stand the right way up or on
  // their heads: their votes then are clear, where the page as it is gives
  // each way as many.
  const PixPtr quarter(pixRotate90(pix.get(), 1));
  if (quarter) {
    int up = 0, down = 0;
    way_up(quarter.get(), look.pitch, &up, &down);
    look.sideways = std::max(up, down) >= 3 * std::min(up, down) ? std::max(up, down) : 0;
  }
  return look;
}

}  // namespace zorbel
