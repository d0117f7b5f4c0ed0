// The frames of a page's blocks, found on the page made small: where each
// block stands as a quadrilateral, how far it is turned, and which of its
// sides is the thin bottom edge. What the front end turns and straightens by.
//
//   page (1 bpp) --reduced, a pixel ink where any is--> --closed, holes and
//        the border's ink removed--> each block one solid region
//   each region: its outline -> hull -> largest quadrilateral -> four sides
//   fitted past blots -> corners; along each side, how much thick edge lies
//   inside it (a reduced pixel is thick edge where all the page pixels under
//   it are ink): top and sides are thick, the bottom edge is thin.
#include <algorithm>
#include <cmath>

#include "frames.hpp"

namespace zorbel::bitmap {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The reduced page's longer side stays at about this many pixels: a block
// of a page of eight keeps some 250 of them across, its edges several.
constexpr int kReducedSide = 1200;

// Regions smaller than this share of the reduced page's shorter side are
// specks, letters of the label or blots on the paper, not blocks: the
// smallest block is 84 mark pitches wide.
constexpr double kMinBlockShare = 0.06;

// The smallest block the reader can read, in page pixels: 84 XSYNC marks
// at a pitch of 5 across, the frame's top edge and three lines down.
constexpr int kMinBlockLong = 400;
constexpr int kMinBlockShort = 60;

// A block's region fills its quadrilateral; a region that fills less of it
// is no block (letters run together, a blot with a tail).
constexpr double kMinFill = 0.85;
// And its outline runs straight along the four sides: this share of its
// points within kStraight reduced pixels of them (cells at random that
// happen to run together make a ragged outline).
constexpr double kMinStraight = 0.8;
constexpr double kStraight = 2.0;

// How deep into the block from each side the thick edge is looked for, over
// the block's smaller size (the same depth on every side): the top and side
// edges are 3 to 8 % of it, the bottom edge about 1 %. Blocks wider than
// tall (seven a column) have side edges thinner than 6 % of their width.
constexpr double kEdgeDepth = 0.04;

// A side is the thin bottom edge when its thick ink is below this share of
// the thinnest of the other three, and the top edge opposite it is thick:
// half its band ink at least (three quarters on a clean page; the side edges
// of the dense preset are thinner, a third).
constexpr double kThinShare = 0.5;
constexpr double kThickTop = 0.5;

int reduction_for(int w, int h) {
  int f = 1;
  while (f < 16 && std::max(w, h) / f > kReducedSide) f *= 2;
  return f;
}

// The page reduced by f, 2 x 2 at a time, a pixel ink where any of the four is.
PixPtr reduced(Pix* bw, int f) {
  if (f == 1) return PixPtr(pixClone(bw));
  int lv[4] = {0, 0, 0, 0};
  for (int i = 0, s = f; s > 1; s /= 2, ++i) lv[i] = 1;
  return PixPtr(pixReduceRankBinaryCascade(bw, lv[0], lv[1], lv[2], lv[3]));
}

// Whether any ink touches the page's border: a scanner's page has none, and
// then there is nothing to take away from it.
bool border_ink(Pix* pix) {
  const int w = pixGetWidth(pix), h = pixGetHeight(pix);
  const l_int32 wpl = pixGetWpl(pix);
  const l_uint32* data = pixGetData(pix);
  // The first and last rows a word at a time, bits past the width left out.
  const int full = w / 32;
  const l_uint32 tail = w % 32 == 0 ? 0 : ~(0xffffffffu >> (w % 32));
  for (const l_uint32* row : {data, data + static_cast<std::ptrdiff_t>(h - 1) * wpl}) {
    for (int i = 0; i < full; ++i)
      if (row[i] != 0) return true;
    if ((row[full < wpl ? full : wpl - 1] & tail) != 0) return true;
  }
  for (int y = 0; y < h; ++y) {
    const l_uint32* row = data + static_cast<std::ptrdiff_t>(y) * wpl;
    if (GET_DATA_BIT(row, 0) || GET_DATA_BIT(row, w - 1)) return true;
  }
  return false;
}

// The outline of a region: the first and last ink of every row and column,
// at the pixel edges, in the reduced page's coordinates. Rows are read a
// word at a time; a column's first ink is the first row that sets its bit
// among those not set before (and its last, the same from the bottom).
std::vector<Pt> outline(Pix* region, int bx, int by) {
  const int w = pixGetWidth(region), h = pixGetHeight(region);
  const l_int32 wpl = pixGetWpl(region);
  const l_uint32* data = pixGetData(region);
  std::vector<Pt> pts;
  auto row = [&](int y) { return data + static_cast<std::ptrdiff_t>(y) * wpl; };
  for (int y = 0; y < h; ++y) {
    const l_uint32* line = row(y);
    int first = -1, last = -1;
    for (int i = 0; i < wpl; ++i)
      if (line[i] != 0) {
        first = 32 * i + __builtin_clz(line[i]);
        break;
      }
    if (first < 0) continue;
    for (int i = wpl - 1; i >= 0; --i)
      if (line[i] != 0) {
        last = 32 * i + 31 - __builtin_ctz(line[i]);
        break;
      }
    pts.push_back({bx + first + 0.0, by + y + 0.5});
    pts.push_back({bx + last + 1.0, by + y + 0.5});
  }
  // Bits past the width are clear in a Pix: the words need no mask.
  std::vector<l_uint32> seen(static_cast<std::size_t>(wpl), 0);
  auto edge = [&](int y, double at) {
    const l_uint32* line = row(y);
    for (int i = 0; i < wpl; ++i) {
      l_uint32 fresh = line[i] & ~seen[static_cast<std::size_t>(i)];
      seen[static_cast<std::size_t>(i)] |= line[i];
      while (fresh != 0) {
        const int b = __builtin_clz(fresh);
        fresh &= ~(0x80000000u >> b);
        pts.push_back({bx + 32 * i + b + 0.5, by + at});
      }
    }
  };
  for (int y = 0; y < h; ++y) edge(y, y);
  std::fill(seen.begin(), seen.end(), 0);
  for (int y = h - 1; y >= 0; --y) edge(y, y + 1.0);
  (void)w;
  return pts;
}

// The four sides fitted through the outline points nearest to each side of
// the largest hull quadrilateral, the points near its corners left out
// (corners come rounded); their crossings are the corners. The hull's own
// corners where a side cannot be fitted, or the crossing strays far from
// them (a side lost to damage).
Quad fitted_quad(const Quad& hullq, const std::vector<Pt>& pts) {
  std::array<std::vector<Pt>, 4> side;
  for (const Pt& p : pts) {
    int best = 0;
    double dbest = 1e300;
    for (int i = 0; i < 4; ++i) {
      const double d = segment_distance(p, hullq.c[static_cast<std::size_t>(i)],
                                        hullq.c[static_cast<std::size_t>((i + 1) % 4)]);
      if (d < dbest) dbest = d, best = i;
    }
    const Pt& a = hullq.c[static_cast<std::size_t>(best)];
    const Pt& b = hullq.c[static_cast<std::size_t>((best + 1) % 4)];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const double t = ((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / (len * len);
    if (t > 0.08 && t < 0.92) side[static_cast<std::size_t>(best)].push_back(p);
  }
  std::array<Line, 4> lines;
  for (int i = 0; i < 4; ++i)
    if (!robust_line(side[static_cast<std::size_t>(i)], 1.0, 8, &lines[static_cast<std::size_t>(i)])) return hullq;
  Quad q;
  for (int i = 0; i < 4; ++i) {
    const std::size_t a = static_cast<std::size_t>((i + 3) % 4), b = static_cast<std::size_t>(i);
    if (!intersect(lines[a], lines[b], &q.c[b])) return hullq;
    const Pt& h = hullq.c[b];
    const Pt& n = hullq.c[static_cast<std::size_t>((i + 1) % 4)];
    if (std::hypot(q.c[b].x - h.x, q.c[b].y - h.y) > 0.25 * std::hypot(n.x - h.x, n.y - h.y)) return hullq;
  }
  return signed_area2(q) > 0 ? q : hullq;
}

// Share of the outline points within kStraight of one of the quadrilateral's sides.
double straight_share(const Quad& q, const std::vector<Pt>& pts) {
  if (pts.empty()) return 0;
  std::size_t near = 0;
  for (const Pt& p : pts) {
    double d = 1e300;
    for (int i = 0; i < 4; ++i)
      d = std::min(d, segment_distance(p, q.c[static_cast<std::size_t>(i)],
                                       q.c[static_cast<std::size_t>((i + 1) % 4)]));
    near += d <= kStraight;
  }
  return static_cast<double>(near) / static_cast<double>(pts.size());
}

// Share of the thick edge in a band along side i, from the side inward to
// kEdgeDepth of the block's smaller size, between 15 and 85 % of the
// side's length (the corners belong to two sides). The band in reduced
// pixels, of the reduced page's size w x h; bw: the page.
double edge_ink(Pix* bw, int f, int w, int h, const Quad& q, int i) {
  const Pt& a = q.c[static_cast<std::size_t>(i)];
  const Pt& b = q.c[static_cast<std::size_t>((i + 1) % 4)];
  const Pt& c = q.c[static_cast<std::size_t>((i + 2) % 4)];
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  const double across = std::hypot(c.x - b.x, c.y - b.y);
  if (len < 1 || across < 1) return 0;
  const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
  const double nx = -uy, ny = ux;  // inward, for corners clockwise on screen
  const double depth = std::max(2.0, kEdgeDepth * std::min(len, across));
  int ink = 0, all = 0;
  for (int s = 0; s <= 40; ++s) {
    const double t = len * (0.15 + 0.7 * s / 40.0);
    for (double d = 0.5; d <= depth; d += 0.5) {
      const int x = static_cast<int>(std::floor(a.x + t * ux + d * nx));
      const int y = static_cast<int>(std::floor(a.y + t * uy + d * ny));
      if (x < 0 || y < 0 || x >= w || y >= h) continue;
      ink += all_ink(bw, x, y, f);
      ++all;
    }
  }
  return all > 0 ? static_cast<double>(ink) / all : 0;
}

// The frame of one region, when it is one: its quadrilateral, labelled from
// its upright top-left corner once the thin side is known.
bool frame_of(Pix* region, int bx, int by, Pix* bw, int f, int w, int h, FrameQuad* out) {
  const std::vector<Pt> pts = outline(region, bx, by);
  Quad hullq;
  if (!largest_quad(convex_hull(pts), &hullq)) return false;
  const Quad q = fitted_quad(hullq, pts);
  l_int32 count = 0;
  pixCountPixels(region, &count, nullptr);
  if (count < kMinFill * signed_area2(q) / 2 || straight_share(q, pts) < kMinStraight) return false;

  double ink[4];
  for (int i = 0; i < 4; ++i) ink[i] = edge_ink(bw, f, w, h, q, i);
  int bottom = 0;
  for (int i = 1; i < 4; ++i)
    if (ink[i] < ink[bottom]) bottom = i;
  double others = 1;
  for (int i = 0; i < 4; ++i)
    if (i != bottom) others = std::min(others, ink[i]);
  out->thin_bottom = ink[bottom] < kThinShare * others && ink[(bottom + 2) % 4] >= kThickTop;

  // Corners from the top side's start, clockwise: the block upright.
  const int top = (bottom + 2) % 4;
  for (int k = 0; k < 4; ++k) {
    const Pt& p = q.c[static_cast<std::size_t>((top + k) % 4)];
    const int o = (top + k) % 4;
    // Reduced pixels back to page pixels: pixel edges scale exactly.
    out->corner[k] = {p.x * f, p.y * f};
    out->edge_ink[k] = ink[o];
  }
  const Pt& c0 = out->corner[0];
  const Pt& c1 = out->corner[1];
  out->turn = std::atan2(c1.y - c0.y, c1.x - c0.x) * 180.0 / kPi;
  out->box = {bx * f, by * f, pixGetWidth(region) * f, pixGetHeight(region) * f};
  out->region.reset(pixClone(region));
  out->reduction = f;
  return true;
}

}  // namespace

// Read only where a side's band is looked at: a few thousand pixels a block
// instead of a second reduced page. f divides 32, so the f bits of a row
// never straddle two words.
bool all_ink(Pix* bw, int rx, int ry, int f) {
  const int x = rx * f;
  const l_uint32 mask = static_cast<l_uint32>((1ull << f) - 1) << (32 - f - x % 32);
  const l_int32 wpl = pixGetWpl(bw);
  const l_uint32* word = pixGetData(bw) + static_cast<std::ptrdiff_t>(ry) * f * wpl + x / 32;
  for (int r = 0; r < f; ++r, word += wpl)
    if ((*word & mask) != mask) return false;
  return true;
}

std::vector<Region> solid_regions(Pix* solid, double min_long, double min_side) {
  std::vector<Region> out;
  const int rw = pixGetWidth(solid), rh = pixGetHeight(solid);
  // The regions' boundaries: a region's pixels with paper among their eight
  // neighbours (no region touches the page's border). A region without holes
  // has one boundary, and its extremes are the region's: the boundaries'
  // components give the regions' boxes for a fill of a few thousand pixels a
  // block instead of all of them.
  PixPtr core(pixErodeBrick(nullptr, solid, 3, 3));
  if (!core) return out;
  PixPtr ring(pixXor(nullptr, core.get(), solid));
  if (!ring) return out;
  Pixa* pixa = nullptr;
  Boxa* boxa = pixConnComp(ring.get(), &pixa, 8);
  if (boxa == nullptr) return out;
  const int n = boxaGetCount(boxa);
  for (int i = 0; i < n; ++i) {
    l_int32 bx = 0, by = 0, bw = 0, bh = 0;
    boxaGetBoxGeometry(boxa, i, &bx, &by, &bw, &bh);
    if (std::max(bw, bh) < min_long || std::min(bw, bh) < min_side / 2) continue;
    PixPtr seed_part(pixaGetPix(pixa, i, L_CLONE));
    if (!seed_part) continue;
    // Filled from its boundary within the solid page, by Leptonica's fill a
    // word at a time, in the box and a pixel round it: a region that reaches
    // into that pixel (a boundary in parts, which a region without holes
    // does not have) is filled over the whole page instead.
    const int gx = std::max(0, bx - 1), gy = std::max(0, by - 1);
    const int gw = std::min(rw, bx + bw + 1) - gx, gh = std::min(rh, by + bh + 1) - gy;
    for (int whole = 0; whole < 2; ++whole) {
      const int ox = whole ? 0 : gx, oy = whole ? 0 : gy;
      Box* clip = boxCreate(ox, oy, whole ? rw : gw, whole ? rh : gh);
      PixPtr mask(pixClipRectangle(solid, clip, nullptr));
      boxDestroy(&clip);
      if (!mask) break;
      PixPtr seed(pixCreateTemplate(mask.get()));
      if (!seed) break;
      pixRasterop(seed.get(), bx - ox, by - oy, bw, bh, PIX_SRC, seed_part.get(), 0, 0);
      PixPtr filled(pixSeedfillBinary(nullptr, seed.get(), mask.get(), 8));
      Pix* region = nullptr;
      Box* fg = nullptr;
      if (!filled || pixClipToForeground(filled.get(), &region, &fg) != 0 || region == nullptr) {
        pixDestroy(&region);
        boxDestroy(&fg);
        break;
      }
      l_int32 fx = 0, fy = 0, fw = 0, fh = 0;
      boxGetGeometry(fg, &fx, &fy, &fw, &fh);
      boxDestroy(&fg);
      Region r{PixPtr(region), ox + fx, oy + fy};
      if (!whole && (r.x != bx || r.y != by || fw != bw || fh != bh)) continue;
      const bool seen = std::any_of(out.begin(), out.end(), [&](const Region& o) {
        return o.x == r.x && o.y == r.y && pixGetWidth(o.pix.get()) == fw && pixGetHeight(o.pix.get()) == fh;
      });
      if (!seen) out.push_back(std::move(r));
      break;
    }
  }
  pixaDestroy(&pixa);
  boxaDestroy(&boxa);
  return out;
}

PageFrames find_frames(Pix* bw) {
  PageFrames pf;
  const int w = pixGetWidth(bw), h = pixGetHeight(bw);
  const int f = reduction_for(w, h);
  pf.reduction = f;
  PixPtr any = reduced(bw, f);
  if (!any) return pf;
  // The ink that reaches the border (a dark table round a photographed
  // page) taken away, then what each frame encloses filled: one solid region
  // per block. (No closing first: at 45 degrees the paper between two blocks
  // is only a few reduced pixels across.)
  PixPtr inside(border_ink(any.get()) ? pixRemoveBorderConnComps(any.get(), 8) : pixClone(any.get()));
  if (!inside) return pf;
  PixPtr solid(pixFillClosedBorders(inside.get(), 4));
  if (!solid) return pf;
  const int rw = pixGetWidth(solid.get()), rh = pixGetHeight(solid.get());
  const double min_side = std::max(kMinBlockShare * std::min(rw, rh), 1.0 * kMinBlockShort / f);
  const double min_long = std::max(2 * min_side, 1.0 * kMinBlockLong / f);
  for (Region& r : solid_regions(solid.get(), min_long, min_side)) {
    FrameQuad fq;
    if (frame_of(r.pix.get(), r.x, r.y, bw, f, rw, rh, &fq)) pf.frames.push_back(std::move(fq));
  }
  return pf;
}

}  // namespace zorbel::bitmap
