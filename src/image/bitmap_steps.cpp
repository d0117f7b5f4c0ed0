// The steps between a decoded page and a black-and-white upright one:
// gray, binarization, skew measurement and the turn that removes it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "pix.hpp"

namespace zorbel::bitmap {

namespace {

// Otsu's threshold of the whole page from its gray histogram. Where the two
// classes leave an empty valley (a clean render: every split in it scores
// the same) Otsu's split lands at the valley's dark end, which cuts the ink
// thin; the middle of the two class means is the point Otsu's optimum
// satisfies and lies in the middle of such a valley. Values below it are dark.
PixPtr otsu_global(Pix* gray, int* threshold) {
  // Every second pixel of every second row: the histogram of a page has
  // millions of samples, a quarter of them place the split as well.
  Numa* hist = pixGetGrayHistogram(gray, 2);
  if (hist == nullptr) return nullptr;
  const bool ok = otsu_split(hist, threshold);
  numaDestroy(&hist);
  if (!ok) return nullptr;
  return PixPtr(pixThresholdToBinary(gray, *threshold));
}

// Otsu per tile of about an inch, each threshold smoothed with those of its
// neighbours so that a tile of paper alone takes its neighbours' threshold
// rather than splitting its own noise.
PixPtr otsu_tiled(Pix* gray, int dpi) {
  const int tile = std::max(16, dpi);
  Pix* bw = nullptr;
  if (pixOtsuAdaptiveThreshold(gray, tile, tile, 2, 2, 0.1f, nullptr, &bw)) return nullptr;
  return PixPtr(bw);
}

// Sauvola's threshold m * (1 + k (s / 128 - 1)) over a window reaching a
// sixth of an inch each side: a few printed cells, so the threshold
// follows uneven light and blur, while on bare paper (s near 0) it lies far
// below the paper's mean and noise stays white. Tiles keep the intermediate
// sums small on large pages.
PixPtr sauvola(Pix* gray, int dpi) {
  const int half = std::max(8, dpi / 6);
  const int w = pixGetWidth(gray), h = pixGetHeight(gray);
  const int nx = std::max(1, std::min(w / 1000, w / (2 * half + 3) - 1));
  const int ny = std::max(1, std::min(h / 1000, h / (2 * half + 3) - 1));
  Pix* bw = nullptr;
  if (pixSauvolaBinarizeTiled(gray, half, 0.34f, nx, ny, nullptr, &bw)) return nullptr;
  return PixPtr(bw);
}

// The paper's light levelled: Leptonica estimates the background in tiles of
// about a twentieth of an inch (a few cells, so that a tile of the data area
// still holds paper), from the pixels lighter than the page's Otsu threshold
// (a fixed one would take faint ink for paper), keeps tiles with enough of
// them, smooths the map over the tiles and brings the paper everywhere to
// one level.
PixPtr levelled(Pix* gray, int dpi, int split) {
  const int tile = std::max(8, dpi / 20);
  return PixPtr(pixBackgroundNorm(gray, nullptr, nullptr, tile, tile, split, tile * tile / 4, 200, 2, 2));
}

}  // namespace

// The light across the page: the paper's level in tiles of about an inch,
// each tile's 90th percentile (a tile of the data area is half paper); the
// darkest tile's paper over the lightest's. Tiles of ink alone (a blot, the
// table round a photographed page) are not paper and are left out: their
// percentile lies below the page's Otsu threshold, `split`.
double light_spread(Pix* gray, int dpi, int split) {
  const int w = pixGetWidth(gray), h = pixGetHeight(gray);
  const int tile = std::max(32, dpi);
  const l_int32 wpl = pixGetWpl(gray);
  const l_uint32* data = pixGetData(gray);
  std::vector<int> levels;
  for (int ty = 0; ty + tile / 2 <= h; ty += tile)
    for (int tx = 0; tx + tile / 2 <= w; tx += tile) {
      int hist[256] = {};
      int n = 0;
      for (int y = ty; y < std::min(h, ty + tile); y += 8) {
        const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (int x = tx; x < std::min(w, tx + tile); x += 8, ++n) ++hist[GET_DATA_BYTE(line, x)];
      }
      int at = 0, v = 0;
      while (v < 255 && (at += hist[v]) < n * 9 / 10) ++v;
      levels.push_back(v);
    }
  int lo = 255, hi = 0;
  for (int v : levels)
    if (v > split) lo = std::min(lo, v), hi = std::max(hi, v);
  return hi > 0 && lo <= hi ? static_cast<double>(lo) / hi : 1.0;
}

bool otsu_split(Numa* hist, int* threshold) {
  l_int32 split = 0;
  l_float32 dark = 0, light = 0;
  if (numaSplitDistribution(hist, 0.0f, &split, &dark, &light, nullptr, nullptr, nullptr)) return false;
  *threshold = static_cast<int>(std::lround((dark + light) / 2.0f));
  return true;
}

PixPtr to_gray(Pix* pix) {
  // Gray already: shared, not copied (a page at 400 dpi is 15 MB of it).
  if (pixGetDepth(pix) == 8 && pixGetColormap(pix) == nullptr) return PixPtr(pixClone(pix));
  // RGBA: an alpha channel over black would read as ink; blend over white.
  PixPtr blended;
  if (pixGetDepth(pix) == 32 && pixGetSpp(pix) == 4) {
    blended.reset(pixAlphaBlendUniform(pix, 0xffffff00));
    if (!blended) return nullptr;
    pix = blended.get();
  }
  return PixPtr(pixConvertTo8(pix, 0));
}

PixPtr binarize(Pix* gray, Binarizer method, int dpi, int* threshold, PixPtr* flat) {
  *threshold = -1;
  if (dpi <= 0) dpi = 400;
  const int w = pixGetWidth(gray), h = pixGetHeight(gray);
  // The local methods need room for a tile or a window; a page smaller than
  // that has one threshold anyway.
  const int room = std::max(16, 2 * std::max(8, dpi / 6) + 3);
  if (w < room || h < room || method == Binarizer::otsu_global) return otsu_global(gray, threshold);
  if (method == Binarizer::otsu_tiled) return otsu_tiled(gray, dpi);
  if (method == Binarizer::sauvola) return sauvola(gray, dpi);
  // The page's Otsu threshold: the line between ink and paper for the
  // light's measure and for the levelling, and the cut of an even page.
  Numa* hist = pixGetGrayHistogram(gray, 2);
  int split = 0;
  const bool ok = hist != nullptr && otsu_split(hist, &split);
  numaDestroy(&hist);
  if (!ok) return nullptr;
  if (method == Binarizer::measured && light_spread(gray, dpi, split) >= kEvenLight) {
    *threshold = split;
    return PixPtr(pixThresholdToBinary(gray, split));
  }
  PixPtr even = levelled(gray, dpi, split);
  if (!even) return otsu_global(gray, threshold);
  PixPtr bw = otsu_global(even.get(), threshold);
  if (flat != nullptr) *flat = std::move(even);
  return bw;
}

// Leptonica's sweep and binary search over the differential variance of row
// sums: ±12 degrees covers the ±10 a hand-laid page can have, with room. The
// sweep runs on the page reduced by up to eight while its short side keeps
// 100 pixels (an eighth for an A4 page from 150 dpi on, where it finds the
// angle to within 0.03 degrees at a third of the cost of a quarter), the
// search at twice that resolution. An angle below the confidence Leptonica itself uses for
// deskewing is not taken.
bool find_skew(Pix* bw, double* degrees) {
  const int side = std::min(pixGetWidth(bw), pixGetHeight(bw));
  int sweep = 8;
  while (sweep > 1 && side / sweep < 100) sweep /= 2;
  const int search = std::max(1, sweep / 2);
  l_float32 angle = 0, conf = 0;
  if (pixFindSkewSweepAndSearch(bw, &angle, &conf, sweep, search, 12.0f, 1.0f, 0.01f)) return false;
  if (conf < 3.0f) return false;
  // Leptonica gives the clockwise turn that straightens the page.
  *degrees = -static_cast<double>(angle);
  return true;
}

PixPtr turn(Pix* gray, double degrees) {
  constexpr double kPi = 3.14159265358979323846;
  const auto rad = static_cast<l_float32>(-degrees * kPi / 180.0);
  return PixPtr(pixRotate(gray, rad, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0));
}

}  // namespace zorbel::bitmap
