// Each block straightened through its own projective map, and the page of
// the straightened blocks.
//
//   gray page --clip the block's box, paper outside its region--> --projective
//   map from its frame's corners onto an upright rectangle (Leptonica)-->
//   --its own Otsu threshold--> black-and-white block
//
//   blocks placed in the columns and rows they stood in, upright:
//     L   column 1   G   column 2   R       x = W/4 lies in column 1, at 0.4
//         block          block              of its width, as the printer puts it;
//         block          block              each next column one block width on
#include <algorithm>
#include <cmath>

#include "frames.hpp"

namespace zorbel::bitmap {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Blocks are drawn at least this many pixels a mark pitch, the printer's
// pitch at 400 dpi: below it (a photo at 200 dpi has six) the cells are too
// small for the reader's 3 x 3 votes under blur, and the map draws them
// larger from the gray it has. Measured on photos at 200 dpi: at a pitch of
// 8 three blocks in 53 were lost, at 10 one in two files, at 12 none.
constexpr double kMinPitch = 12.0;
// From this scale on a block is mapped at half of it and doubled (straighten).
constexpr double kDoubleFrom = 1.6;
// Mark pitches across a block: the 84 marks of the XSYNC row and the frame
// and gaps on either side.
constexpr double kPitchesAcross = 93.0;

double dist(const Pt& a, const Pt& b) { return std::hypot(b.x - a.x, b.y - a.y); }

struct PtaFree {
  void operator()(Pta* p) const { ptaDestroy(&p); }
};
using PtaPtr = std::unique_ptr<Pta, PtaFree>;

struct Straight {
  PixPtr bw;
  double ux = 0, uy = 0;  // its centre on the page turned upright
};

// The region's mask over the clip: the reduced region at page size, grown by
// a reduced pixel and a little (its outline was found at that resolution).
PixPtr region_mask(const FrameQuad& fq, int cx, int cy, int cw, int ch) {
  const int f = fq.reduction;
  PixPtr big(f > 1 ? pixExpandBinaryPower2(fq.region.get(), f) : pixClone(fq.region.get()));
  if (!big) return nullptr;
  PixPtr mask(pixCreate(cw, ch, 1));
  if (!mask) return nullptr;
  pixRasterop(mask.get(), fq.box.x - cx, fq.box.y - cy, pixGetWidth(big.get()), pixGetHeight(big.get()), PIX_SRC,
              big.get(), 0, 0);
  return PixPtr(pixDilateBrick(nullptr, mask.get(), 2 * f + 3, 2 * f + 3));
}

// One block upright and black and white, `scale` times its size on the page.
// Drawn kDoubleFrom times as large or more, it is mapped at half the size and doubled by
// Leptonica's linear interpolation and cut at once: a quarter of the map's
// work, whose bilinear interpolation costs far more a pixel.
PixPtr straighten(Pix* gray, const FrameQuad& fq, double scale) {
  const bool doubled = scale >= kDoubleFrom;
  if (doubled) scale /= 2;
  const auto& u = fq.corner;
  const double w = (dist(u[0], u[1]) + dist(u[3], u[2])) / 2, h = (dist(u[0], u[3]) + dist(u[1], u[2])) / 2;
  const int tw = static_cast<int>(std::lround(w * scale)), th = static_cast<int>(std::lround(h * scale));
  // Paper round the block: its frame's outer edge stays whole (the bottom
  // edge steps down under the line-mark columns, below the fitted side).
  const int m = std::max(4, static_cast<int>(std::lround(0.03 * th)));
  if (tw < 8 || th < 8) return nullptr;

  const int gw = pixGetWidth(gray), gh = pixGetHeight(gray);
  const int grow = 2 * fq.reduction + 2;
  const int cx = std::max(0, fq.box.x - grow), cy = std::max(0, fq.box.y - grow);
  const int cx1 = std::min(gw, fq.box.x + fq.box.w + grow), cy1 = std::min(gh, fq.box.y + fq.box.h + grow);
  if (cx1 - cx < 8 || cy1 - cy < 8) return nullptr;
  Box* box = boxCreate(cx, cy, cx1 - cx, cy1 - cy);
  PixPtr clip(pixClipRectangle(gray, box, nullptr));
  boxDestroy(&box);
  if (!clip) return nullptr;
  PixPtr mask = region_mask(fq, cx, cy, cx1 - cx, cy1 - cy);
  if (!mask) return nullptr;

  // The threshold from the block's own pixels: the light that falls on it.
  Numa* hist = pixGetGrayHistogramMasked(clip.get(), mask.get(), 0, 0, 1);
  int threshold = 128;
  const bool split = hist != nullptr && otsu_split(hist, &threshold);
  numaDestroy(&hist);
  if (!split) return nullptr;
  pixInvert(mask.get(), mask.get());
  pixSetMasked(clip.get(), mask.get(), 255);

  // The map's output is as large as its input: room for the block drawn larger.
  const int cw = std::max(pixGetWidth(clip.get()), tw + 2 * m), chh = std::max(pixGetHeight(clip.get()), th + 2 * m);
  PixPtr canvas(
      pixAddBorderGeneral(clip.get(), 0, cw - pixGetWidth(clip.get()), 0, chh - pixGetHeight(clip.get()), 255));
  if (!canvas) return nullptr;
  PtaPtr src(ptaCreate(4)), dst(ptaCreate(4));
  const double tx[4] = {0.0, 1.0 * tw, 1.0 * tw, 0.0}, ty[4] = {0.0, 0.0, 1.0 * th, 1.0 * th};
  for (int k = 0; k < 4; ++k) {
    ptaAddPt(src.get(), static_cast<l_float32>(u[static_cast<std::size_t>(k)].x - cx),
             static_cast<l_float32>(u[static_cast<std::size_t>(k)].y - cy));
    ptaAddPt(dst.get(), static_cast<l_float32>(m + tx[k]), static_cast<l_float32>(m + ty[k]));
  }
  PixPtr warped(pixProjectivePtaGray(canvas.get(), dst.get(), src.get(), 255));
  if (!warped) return nullptr;
  Box* keep = boxCreate(0, 0, tw + 2 * m, th + 2 * m);
  PixPtr block(pixClipRectangle(warped.get(), keep, nullptr));
  boxDestroy(&keep);
  if (!block) return nullptr;
  if (doubled) return PixPtr(pixScaleGray2xLIThresh(block.get(), threshold));
  return PixPtr(pixThresholdToBinary(block.get(), threshold));
}

}  // namespace

PixPtr rectified_page(Pix* gray, const PageFrames& pf, const Upright& up, int* blocks) {
  *blocks = 0;
  if (pf.frames.empty()) return nullptr;
  // One scale for the page, from its widest block: the reader's pitch.
  double widest = 0;
  for (const FrameQuad& fq : pf.frames)
    widest = std::max(widest, (dist(fq.corner[0], fq.corner[1]) + dist(fq.corner[3], fq.corner[2])) / 2);
  const double pitch = widest / kPitchesAcross;
  const double scale = pitch < kMinPitch ? kMinPitch / pitch : 1.0;

  const double turn = (90.0 * up.quarter + up.skew) * kPi / 180.0;
  const double ct = std::cos(turn), st = std::sin(turn);
  std::vector<Straight> done;
  for (const FrameQuad& fq : pf.frames) {
    Straight s;
    s.bw = straighten(gray, fq, scale);
    if (!s.bw) continue;
    double mx = 0, my = 0;
    for (const Pt& p : fq.corner) mx += p.x / 4, my += p.y / 4;
    // Turned back by the page's turn: where it stands on the page upright.
    s.ux = ct * mx + st * my;
    s.uy = -st * mx + ct * my;
    done.push_back(std::move(s));
  }
  if (done.empty()) return nullptr;

  // Columns: blocks whose upright centres lie within half a block width of
  // the column's first; each column from the top down.
  std::sort(done.begin(), done.end(), [](const Straight& a, const Straight& b) { return a.ux < b.ux; });
  std::vector<int> widths, heights;
  for (const Straight& s : done) widths.push_back(pixGetWidth(s.bw.get())), heights.push_back(pixGetHeight(s.bw.get()));
  std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2), widths.end());
  std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
  const int bw_med = widths[widths.size() / 2], bh_med = heights[heights.size() / 2];
  std::vector<std::vector<Straight*>> columns;
  double column_x = 0;
  for (Straight& s : done) {
    if (columns.empty() || s.ux - column_x > 0.5 * bw_med / scale) {
      columns.emplace_back();
      column_x = s.ux;
    }
    columns.back().push_back(&s);
  }
  // Paper between blocks as the printer leaves it: 40 pixels at 400 dpi by a block some 1100 high.
  const int gap = std::max(12, bh_med / 27);
  std::vector<int> col_w;
  int span = 0, tallest = 0;
  for (auto& col : columns) {
    std::sort(col.begin(), col.end(), [](const Straight* a, const Straight* b) { return a->uy < b->uy; });
    int cw = 0, chh = 0;
    for (const Straight* s : col) cw = std::max(cw, pixGetWidth(s->bw.get())), chh += pixGetHeight(s->bw.get()) + gap;
    col_w.push_back(cw);
    span += cw;
    tallest = std::max(tallest, chh);
  }
  span += gap * static_cast<int>(columns.size() - 1);
  // W / 4 = L + 0.4 w1 with R >= gap (the column search's first column).
  const double w1 = col_w[0];
  const int left = static_cast<int>(std::ceil(std::max<double>(gap, (gap + span - 1.6 * w1) / 3)));
  const int width = static_cast<int>(std::ceil(4 * left + 1.6 * w1));
  const int height = tallest + 2 * gap;
  PixPtr page(pixCreate(std::max(width, left + span + gap), height, 1));
  if (!page) return nullptr;
  int x = left;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    int y = gap;
    for (const Straight* s : columns[c]) {
      const int w = pixGetWidth(s->bw.get()), h = pixGetHeight(s->bw.get());
      pixRasterop(page.get(), x + (col_w[c] - w) / 2, y, w, h, PIX_SRC, s->bw.get(), 0, 0);
      y += h + gap;
      ++*blocks;
    }
    x += col_w[c] + gap;
  }
  return page;
}

}  // namespace zorbel::bitmap
