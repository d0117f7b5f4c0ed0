// The scan channel: a clean page in, a plausible scan out.
//
//   clean page --keystone/resample/rotate/stretch/shift--> coverage (0..1 per pixel)
//              --blur--> --motion--> coverage --threshold--> ink --dot gain or loss-->
//              --speckle--> --scratches--> --blots--> --inversion--> --mirror/quarter turns--> scan
//
// A gray scan takes the coverage with the scratches and blots on it, blurs
// it, and gives each pixel the paper's or the ink's gray under the light,
// with noise (inverted where the scan is): no threshold.
//
// Every random choice comes from splitmix64 written out here, one stream per
// effect, so a seed gives the same bytes on every machine and library version,
// and adding scratches does not move the speckle.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "zorbel/sim.hpp"

namespace zorbel::sim {

namespace {

struct SplitMix64 {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1), from the top 53 bits.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

enum Stream : uint64_t { kSpeckle = 1, kPaperScratch = 2, kInkScratch = 3, kBlot = 4, kNoise = 5 };

SplitMix64 stream(uint64_t seed, Stream which) {
  SplitMix64 mix{seed ^ (0xD1B54A32D192ED03ull * which)};
  return SplitMix64{mix.next()};
}

// The projective map of the keystone: 3 x 3, row-major, h[8] = 1.
struct Homography {
  double h[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  void apply(double x, double y, double* ox, double* oy) const {
    const double w = h[6] * x + h[7] * y + h[8];
    *ox = (h[0] * x + h[1] * y + h[2]) / w;
    *oy = (h[3] * x + h[4] * y + h[5]) / w;
  }
};

// The map taking the four points `from` to `to` (x, y pairs), from the
// eight equations of the correspondences by Gaussian elimination with
// partial pivoting. The points are a rectangle's and a trapezoid's corners,
// never degenerate.
Homography homography(const double from[8], const double to[8]) {
  double a[8][9] = {};
  for (int i = 0; i < 4; ++i) {
    const double x = from[2 * i], y = from[2 * i + 1], u = to[2 * i], v = to[2 * i + 1];
    double* r = a[2 * i];
    r[0] = x, r[1] = y, r[2] = 1, r[6] = -u * x, r[7] = -u * y, r[8] = u;
    r = a[2 * i + 1];
    r[3] = x, r[4] = y, r[5] = 1, r[6] = -v * x, r[7] = -v * y, r[8] = v;
  }
  for (int c = 0; c < 8; ++c) {
    int best = c;
    for (int r = c + 1; r < 8; ++r)
      if (std::abs(a[r][c]) > std::abs(a[best][c])) best = r;
    for (int k = 0; k < 9; ++k) std::swap(a[c][k], a[best][k]);
    for (int r = 0; r < 8; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < 9; ++k) a[r][k] -= f * a[c][k];
    }
  }
  Homography m;
  for (int i = 0; i < 8; ++i) m.h[i] = a[i][8] / a[i][i];
  m.h[8] = 1;
  return m;
}

struct Geometry {
  int ow = 0, oh = 0;
  double sx = 1, sy = 1;  // total scale per output axis: resampling times stretch
  double ox = 0, oy = 0;  // where the page centre lands in the scan
  bool keystoned = false;
  Homography unkeystone;  // from the keystoned page back to the clean one, both centred
};

// The clean page centred (x - cx, y - cy) turned into the keystoned one: the
// top corners drawn in by the keystone share (or the bottom ones, when it is
// negative), a projective map of the page's plane.
Homography keystone_map(double cx, double cy, double k, bool inverse) {
  const double top = k > 0 ? 1 - k : 1, bottom = k < 0 ? 1 + k : 1;
  const double rect[8] = {-cx, -cy, cx, -cy, cx, cy, -cx, cy};
  const double trap[8] = {-cx * top, -cy, cx * top, -cy, cx * bottom, cy, -cx * bottom, cy};
  return inverse ? homography(trap, rect) : homography(rect, trap);
}

// The scan's size and the page centre's place in it when it holds the whole
// page: the box of the page's corners carried through keystone, rotation and
// scale.
void whole_page(const Bitmap& clean, const ScanChannel& ch, Geometry* g) {
  const double cx = clean.width / 2.0, cy = clean.height / 2.0;
  const Homography fwd = keystone_map(cx, cy, ch.keystone, false);
  const double rad = ch.rotate_deg * std::numbers::pi / 180.0;
  const double c = std::cos(rad), s = std::sin(rad);
  double lo_u = 0, hi_u = 0, lo_v = 0, hi_v = 0;
  const double corners[8] = {-cx, -cy, cx, -cy, cx, cy, -cx, cy};
  for (int i = 0; i < 4; ++i) {
    double px = corners[2 * i], py = corners[2 * i + 1];
    if (g->keystoned) fwd.apply(px, py, &px, &py);
    // Forward: rotate, then scale each output axis (the inverse of coverage's map).
    const double du = g->sx * (c * px - s * py), dv = g->sy * (s * px + c * py);
    lo_u = std::min(lo_u, du), hi_u = std::max(hi_u, du);
    lo_v = std::min(lo_v, dv), hi_v = std::max(hi_v, dv);
  }
  // Rounding of the sines must not add a column: a page turned by 90 degrees swaps its sides exactly.
  g->ow = std::max(1, static_cast<int>(std::ceil(hi_u - lo_u - 1e-6)));
  g->oh = std::max(1, static_cast<int>(std::ceil(hi_v - lo_v - 1e-6)));
  g->ox = -lo_u + ch.shift_x;
  g->oy = -lo_v + ch.shift_y;
}

// The output geometry, or the reason the channel cannot be simulated.
const char* check(const Bitmap& clean, const ScanChannel& ch, Geometry* out) {
  Geometry& g = *out;
  g.sx = ch.scale * (1.0 + ch.stretch_x);
  g.sy = ch.scale * (1.0 + ch.stretch_y);
  if (!std::isfinite(g.sx) || !std::isfinite(g.sy) || !(g.sx > 0) || !(g.sy > 0))
    return "scan channel: scale and stretched scale must be above 0";
  if (!std::isfinite(ch.rotate_deg) || !std::isfinite(ch.shift_x) || !std::isfinite(ch.shift_y))
    return "scan channel: rotation and shift must be finite";
  if (!(ch.blur >= 0) || ch.blur > 1000) return "scan channel: blur must lie in 0..1000";
  if (!(ch.speckle >= 0) || ch.speckle > 1) return "scan channel: speckle must lie in 0..1";
  if (!std::isfinite(ch.threshold)) return "scan channel: threshold must be finite";
  if (ch.dot_gain < -1000 || ch.dot_gain > 1000) return "scan channel: dot gain must lie in -1000..1000";
  if (ch.scratches < 0 || ch.ink_scratches < 0 || ch.scratches > 100000 || ch.ink_scratches > 100000)
    return "scan channel: scratch counts must lie in 0..100000";
  if (ch.scratch_width < 1 || ch.scratch_width > 1000) return "scan channel: scratch width must lie in 1..1000";
  if (ch.blots < 0 || ch.blots > 100000) return "scan channel: the blot count must lie in 0..100000";
  if (ch.blot_diameter < 0 || ch.blot_diameter > 10000) return "scan channel: blot diameter must lie in 0..10000";
  if (!(ch.keystone > -0.9) || !(ch.keystone < 0.9)) return "scan channel: keystone must lie in -0.9..0.9";
  if (!(ch.motion >= 0) || ch.motion > 1000) return "scan channel: motion must lie in 0..1000";
  if (ch.quarter < 0 || ch.quarter > 3) return "scan channel: quarter turns must lie in 0..3";
  if (ch.paper < 0 || ch.paper > 255 || ch.ink_level < 0 || ch.ink_level > 255)
    return "scan channel: paper and ink levels must lie in 0..255";
  if (!(ch.vignette >= 0) || ch.vignette > 1 || !(ch.uneven >= 0) || ch.uneven > 1)
    return "scan channel: vignette and uneven light must lie in 0..1";
  if (!(ch.noise >= 0) || ch.noise > 255) return "scan channel: noise must lie in 0..255";
  g.keystoned = ch.keystone != 0.0;
  if (g.keystoned) g.unkeystone = keystone_map(clean.width / 2.0, clean.height / 2.0, ch.keystone, true);
  double w = std::round(clean.width * g.sx), h = std::round(clean.height * g.sy);
  if (ch.whole) {
    if (w > 65536 || h > 65536) return "scan channel: the scan would be larger than 65536 pixels a side";
    whole_page(clean, ch, &g);
    w = g.ow, h = g.oh;
  }
  if (w > 65536 || h > 65536) return "scan channel: the scan would be larger than 65536 pixels a side";
  // The coverage takes four bytes a pixel: keep it within a gigabyte.
  if (w * h > static_cast<double>(1 << 28)) return "scan channel: the scan would have more than 2^28 pixels";
  if (!ch.whole) {
    g.ow = std::max(1, static_cast<int>(w));
    g.oh = std::max(1, static_cast<int>(h));
    g.ox = g.ow / 2.0 + ch.shift_x;
    g.oy = g.oh / 2.0 + ch.shift_y;
  }
  return nullptr;
}

// The channel works on one byte a pixel (1 = ink); the page comes and goes
// packed.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint8_t> px;
  Pixels(int w, int h) : width(w), height(h), px(static_cast<size_t>(w) * static_cast<size_t>(h), 0) {}
  void set(int x, int y, uint8_t v) {
    if (x >= 0 && y >= 0 && x < width && y < height) px[static_cast<size_t>(y) * width + x] = v;
  }
};

Pixels unpacked(const Bitmap& bm) {
  Pixels p(bm.width, bm.height);
  for (int y = 0; y < bm.height; ++y) {
    const uint8_t* r = bm.row(y);
    uint8_t* dst = p.px.data() + static_cast<size_t>(y) * bm.width;
    for (int x = 0; x < bm.width; ++x) dst[x] = (r[x >> 3] >> (7 - (x & 7))) & 1;
  }
  return p;
}

Bitmap packed(const Pixels& p) {
  Bitmap bm(p.width, p.height);
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* src = p.px.data() + static_cast<size_t>(y) * p.width;
    uint8_t* r = bm.bits.data() + static_cast<size_t>(y) * bm.stride;
    for (int x = 0; x < p.width; ++x)
      if (src[x]) r[x >> 3] = static_cast<uint8_t>(r[x >> 3] | (0x80 >> (x & 7)));
  }
  return bm;
}

bool is_identity(const Pixels& clean, const ScanChannel& ch, const Geometry& g) {
  return g.sx == 1.0 && g.sy == 1.0 && ch.rotate_deg == 0.0 && ch.shift_x == 0.0 && ch.shift_y == 0.0 &&
         !g.keystoned && g.ow == clean.width && g.oh == clean.height;
}

// Share of each output pixel covered by ink of the clean page. Each output
// pixel is sampled at n x n points mapped back onto the clean page (inverse
// mapping: unshift, unstretch, unrotate, unscale about the page centres); n
// grows as the scale shrinks so that every input pixel under an output pixel
// is met by about two samples a side.
std::vector<float> coverage(const Pixels& clean, const ScanChannel& ch, const Geometry& g) {
  const size_t total = static_cast<size_t>(g.ow) * static_cast<size_t>(g.oh);
  std::vector<float> cov(total);
  if (is_identity(clean, ch, g)) {
    std::transform(clean.px.begin(), clean.px.end(), cov.begin(), [](uint8_t v) { return v ? 1.0f : 0.0f; });
    return cov;
  }
  const int n = std::clamp(static_cast<int>(std::ceil(2.0 / std::min(g.sx, g.sy) - 1e-9)), 2, 8);
  const double rad = ch.rotate_deg * std::numbers::pi / 180.0;
  const double c = std::cos(rad), s = std::sin(rad);
  const double ox = g.ox, oy = g.oy;
  const double cx = clean.width / 2.0, cy = clean.height / 2.0;
  // With du = u - ox, dv = v - oy: unstretching divides by the stretch of each
  // output axis, unrotating turns by -rotate_deg, unscaling divides by scale,
  // so x = cx + (c * du / sx + s * dv / sy), y = cy + (-s * du / sx + c * dv / sy),
  // an affine map x = ax*u + bx*v + cx0, y = ay*u + by*v + cy0.
  const double ax = c / g.sx, bx = s / g.sy, ay = -s / g.sx, by = c / g.sy;
  const double cx0 = cx - (ax * ox + bx * oy), cy0 = cy - (ay * ox + by * oy);
  const float per_sample = 1.0f / static_cast<float>(n * n);
  const double step = 1.0 / n;
  const int w = clean.width, h = clean.height;
  for (int v = 0; v < g.oh; ++v) {
    float* row = cov.data() + static_cast<size_t>(v) * g.ow;
    for (int j = 0; j < n; ++j) {
      const double vv = v + (j + 0.5) * step;
      for (int i = 0; i < n; ++i) {
        const double u0 = (i + 0.5) * step;
        double x = ax * u0 + bx * vv + cx0, y = ay * u0 + by * vv + cy0;
        for (int u = 0; u < g.ow; ++u, x += ax, y += ay) {
          double px = x, py = y;
          // The affine map leads to the keystoned page; its own map back to the clean one.
          if (g.keystoned) {
            g.unkeystone.apply(x - cx, y - cy, &px, &py);
            px += cx, py += cy;
          }
          if (px < 0 || py < 0 || px >= w || py >= h) continue;  // off the clean page: paper
          if (clean.px[static_cast<size_t>(py) * w + static_cast<size_t>(px)]) row[u] += 1.0f;
        }
      }
    }
    for (int u = 0; u < g.ow; ++u) row[u] *= per_sample;
  }
  return cov;
}

// The camera moving `len` pixels to the right while the shutter is open:
// each pixel the mean of the page over that move, from samples a quarter
// pixel apart, each taken between the two pixels it falls between.
void motion(std::vector<float>& cov, int w, int h, double len) {
  const int taps = static_cast<int>(std::ceil(4 * len)) + 1;
  std::vector<float> row(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    float* r = cov.data() + static_cast<size_t>(y) * w;
    std::fill(row.begin(), row.end(), 0.0f);
    for (int t = 0; t < taps; ++t) {
      const double d = len * t / std::max(1, taps - 1);
      const int k = static_cast<int>(std::floor(d));
      const auto f = static_cast<float>(d - k);
      for (int x = 0; x < w; ++x) {
        // The pixel seen at x came from x - d: beyond the page is paper.
        const int a = x - k, b = x - k - 1;
        const float va = a >= 0 && a < w ? r[a] : 0.0f, vb = b >= 0 && b < w ? r[b] : 0.0f;
        row[static_cast<size_t>(x)] += (1 - f) * va + f * vb;
      }
    }
    for (int x = 0; x < w; ++x) r[x] = row[static_cast<size_t>(x)] / static_cast<float>(taps);
  }
}

// Separable Gaussian blur; beyond the page is paper.
void blur(std::vector<float>& cov, int w, int h, double sigma) {
  const int r = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
  std::vector<float> k(static_cast<size_t>(2 * r + 1));
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[static_cast<size_t>(i + r)] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)));
  for (float& x : k) x = static_cast<float>(x / sum);

  std::vector<float> tmp(cov.size(), 0.0f);
  for (int y = 0; y < h; ++y) {
    const float* src = cov.data() + static_cast<size_t>(y) * w;
    float* dst = tmp.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const int lo = std::max(-r, -x), hi = std::min(r, w - 1 - x);
      float acc = 0;
      for (int i = lo; i <= hi; ++i) acc += k[static_cast<size_t>(i + r)] * src[x + i];
      dst[x] = acc;
    }
  }
  // Vertical pass row by row, so every read runs along memory.
  std::fill(cov.begin(), cov.end(), 0.0f);
  for (int y = 0; y < h; ++y) {
    float* dst = cov.data() + static_cast<size_t>(y) * w;
    const int lo = std::max(-r, -y), hi = std::min(r, h - 1 - y);
    for (int i = lo; i <= hi; ++i) {
      const float wt = k[static_cast<size_t>(i + r)];
      const float* src = tmp.data() + static_cast<size_t>(y + i) * w;
      for (int x = 0; x < w; ++x) dst[x] += wt * src[x];
    }
  }
}

// Dilation (grow > 0) or erosion (grow < 0) with a square of side 2|grow| + 1,
// so a square dot of side s becomes one of side s + 2 * grow. Done as two
// passes of window counts; beyond the page is paper.
void dot_gain(Pixels& bm, int grow) {
  const int g = std::abs(grow), win = 2 * g + 1;
  const int w = bm.width, h = bm.height;
  auto decide = [&](int count) -> uint8_t { return grow > 0 ? count > 0 : count == win; };
  std::vector<uint8_t> tmp(bm.px.size());
  std::vector<int> prefix(static_cast<size_t>(w) + 1);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = bm.px.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) prefix[static_cast<size_t>(x) + 1] = prefix[static_cast<size_t>(x)] + src[x];
    uint8_t* dst = tmp.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x)
      dst[x] = decide(prefix[static_cast<size_t>(std::min(w, x + g + 1))] - prefix[static_cast<size_t>(std::max(0, x - g))]);
  }
  std::vector<int> count(static_cast<size_t>(w), 0);
  auto add_row = [&](int y, int sign) {
    if (y < 0 || y >= h) return;
    const uint8_t* src = tmp.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) count[static_cast<size_t>(x)] += sign * src[x];
  };
  for (int y = 0; y < g; ++y) add_row(y, 1);
  for (int y = 0; y < h; ++y) {
    add_row(y + g, 1);
    uint8_t* dst = bm.px.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) dst[x] = decide(count[static_cast<size_t>(x)]);
    add_row(y - g, -1);
  }
}

// Flips each pixel with probability `share`, compared in 64-bit integers.
void speckle(Pixels& bm, double share, uint64_t seed) {
  SplitMix64 rng = stream(seed, kSpeckle);
  const bool all = share >= 1.0;
  const uint64_t limit = all ? 0 : static_cast<uint64_t>(share * 0x1.0p64);
  for (uint8_t& p : bm.px)
    if (all || rng.next() < limit) p ^= 1;
}

// Straight lines across the whole page through a random point at a random
// angle, `width` pixels across, drawn along the axis they run closer to.
void scratches(Pixels& bm, int count, int width, uint8_t value, uint64_t seed, Stream which) {
  SplitMix64 rng = stream(seed, which);
  for (int k = 0; k < count; ++k) {
    const double x0 = rng.uniform() * bm.width, y0 = rng.uniform() * bm.height;
    const double a = rng.uniform() * std::numbers::pi;
    const double c = std::cos(a), s = std::sin(a);
    if (std::abs(c) >= std::abs(s)) {
      const double slope = s / c;
      for (int x = 0; x < bm.width; ++x) {
        const int y = static_cast<int>(std::floor(y0 + (x + 0.5 - x0) * slope - width / 2.0 + 0.5));
        for (int t = 0; t < width; ++t) bm.set(x, y + t, value);
      }
    } else {
      const double slope = c / s;
      for (int y = 0; y < bm.height; ++y) {
        const int x = static_cast<int>(std::floor(x0 + (y + 0.5 - y0) * slope - width / 2.0 + 0.5));
        for (int t = 0; t < width; ++t) bm.set(x + t, y, value);
      }
    }
  }
}

// Round ink discs `diameter` pixels across, centred at random points of the page.
void blots(Pixels& bm, int count, int diameter, uint64_t seed) {
  SplitMix64 rng = stream(seed, kBlot);
  const double r = diameter / 2.0;
  for (int k = 0; k < count; ++k) {
    const double cx = rng.uniform() * bm.width, cy = rng.uniform() * bm.height;
    const int y0 = static_cast<int>(std::floor(cy - r)), y1 = static_cast<int>(std::ceil(cy + r));
    for (int y = std::max(0, y0); y <= std::min(bm.height - 1, y1); ++y) {
      const double dy = y + 0.5 - cy;
      if (dy * dy > r * r) continue;
      const double half = std::sqrt(r * r - dy * dy);
      const int x0 = static_cast<int>(std::ceil(cx - half - 0.5)), x1 = static_cast<int>(std::floor(cx + half - 0.5));
      for (int x = std::max(0, x0); x <= std::min(bm.width - 1, x1); ++x) bm.set(x, y, 1);
    }
  }
}

// The finished scan of one value a pixel flipped left to right, then turned
// clockwise by quarter turns: exact moves of pixels.
template <class T>
std::vector<T> flipped_and_turned(const std::vector<T>& px, int* w, int* h, bool mirror, int quarter) {
  const int W = *w, H = *h;
  const bool swap = quarter % 2 == 1;
  const int nw = swap ? H : W, nh = swap ? W : H;
  std::vector<T> out(px.size());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int mx = mirror ? W - 1 - x : x;
      int tx = mx, ty = y;  // clockwise: (x, y) -> (H - 1 - y, x)
      if (quarter == 1) tx = H - 1 - y, ty = mx;
      if (quarter == 2) tx = W - 1 - mx, ty = H - 1 - y;
      if (quarter == 3) tx = y, ty = W - 1 - mx;
      out[static_cast<size_t>(ty) * nw + tx] = px[static_cast<size_t>(y) * W + x];
    }
  *w = nw;
  *h = nh;
  return out;
}

// The page's scratches and blots, drawn into a map of their own: 0 untouched,
// 1 paper, 2 ink (gray scans put them on the coverage before the blur).
Pixels marks_on_paper(const ScanChannel& ch, int w, int h) {
  Pixels paper(w, h), ink(w, h);
  scratches(paper, ch.scratches, ch.scratch_width, 1, ch.seed, kPaperScratch);
  scratches(ink, ch.ink_scratches, ch.scratch_width, 1, ch.seed, kInkScratch);
  if (ch.blot_diameter > 0) blots(ink, ch.blots, ch.blot_diameter, ch.seed);
  for (size_t i = 0; i < paper.px.size(); ++i) paper.px[i] = ink.px[i] ? 2 : paper.px[i];
  return paper;
}

// Normal deviates from the noise stream (Box and Muller's pairs).
struct Gauss {
  SplitMix64 rng;
  double spare = 0;
  bool has = false;
  double next() {
    if (has) {
      has = false;
      return spare;
    }
    const double u = 1.0 - rng.uniform(), v = rng.uniform();
    const double r = std::sqrt(-2.0 * std::log(u));
    spare = r * std::sin(2 * std::numbers::pi * v);
    has = true;
    return r * std::cos(2 * std::numbers::pi * v);
  }
};

}  // namespace

GrayScan simulate_gray(const Bitmap& clean, const ScanChannel& ch, std::string* err) {
  Geometry g;
  if (const char* why = check(clean, ch, &g)) {
    if (err != nullptr) *err = why;
    return GrayScan();
  }
  if (clean.width < 1 || clean.height < 1) return GrayScan();
  std::vector<float> cov = coverage(unpacked(clean), ch, g);
  const Pixels marks = marks_on_paper(ch, g.ow, g.oh);
  for (size_t i = 0; i < cov.size(); ++i)
    if (marks.px[i]) cov[i] = marks.px[i] == 2 ? 1.0f : 0.0f;
  if (ch.blur > 0) blur(cov, g.ow, g.oh, ch.blur);
  if (ch.motion > 0) motion(cov, g.ow, g.oh, ch.motion);

  GrayScan out;
  out.width = g.ow;
  out.height = g.oh;
  out.px.resize(cov.size());
  Gauss noise{stream(ch.seed, kNoise)};
  const double half_diag2 = (g.ow * g.ow + g.oh * g.oh) / 4.0;
  for (int v = 0; v < g.oh; ++v)
    for (int u = 0; u < g.ow; ++u) {
      const size_t i = static_cast<size_t>(v) * g.ow + u;
      const double du = u + 0.5 - g.ow / 2.0, dv = v + 0.5 - g.oh / 2.0;
      const double light = (1.0 - ch.vignette * (du * du + dv * dv) / half_diag2) *
                           (1.0 - ch.uneven * ((u + 0.5) / g.ow + (v + 0.5) / g.oh) / 2.0);
      double level = light * (ch.paper - (ch.paper - ch.ink_level) * static_cast<double>(cov[i]));
      if (ch.noise > 0) level += ch.noise * noise.next();
      // A page saved inverted: its paper dark, its ink light.
      if (ch.invert) level = 255.0 - level;
      out.px[i] = static_cast<uint8_t>(std::clamp(std::lround(level), 0L, 255L));
    }
  if (ch.mirror || ch.quarter != 0) out.px = flipped_and_turned(out.px, &out.width, &out.height, ch.mirror, ch.quarter);
  return out;
}

Bitmap simulate(const Bitmap& clean, const ScanChannel& ch, std::string* err) {
  Geometry g;
  if (const char* why = check(clean, ch, &g)) {
    if (err != nullptr) *err = why;
    return Bitmap();
  }
  if (clean.width < 1 || clean.height < 1) return Bitmap();
  std::vector<float> cov = coverage(unpacked(clean), ch, g);
  if (ch.blur > 0) blur(cov, g.ow, g.oh, ch.blur);
  if (ch.motion > 0) motion(cov, g.ow, g.oh, ch.motion);

  Pixels out(g.ow, g.oh);
  const float thr = static_cast<float>(ch.threshold);
  std::transform(cov.begin(), cov.end(), out.px.begin(), [thr](float v) -> uint8_t { return v >= thr; });
  cov = {};
  if (ch.dot_gain != 0) dot_gain(out, ch.dot_gain);
  if (ch.speckle > 0) speckle(out, ch.speckle, ch.seed);
  scratches(out, ch.scratches, ch.scratch_width, 0, ch.seed, kPaperScratch);
  scratches(out, ch.ink_scratches, ch.scratch_width, 1, ch.seed, kInkScratch);
  if (ch.blot_diameter > 0) blots(out, ch.blots, ch.blot_diameter, ch.seed);
  if (ch.invert)
    for (uint8_t& p : out.px) p ^= 1;
  if (ch.mirror || ch.quarter != 0) out.px = flipped_and_turned(out.px, &out.width, &out.height, ch.mirror, ch.quarter);
  return packed(out);
}

}  // namespace zorbel::sim

namespace zorbel::sim {

void store_from_bitmap(LineStore& store, Bitmap bm, bool inverted) {
  // Saved inverted, a clear bit is ink: the page's bits flip, as in the file.
  if (inverted)
    for (uint8_t& b : bm.bits) b = static_cast<uint8_t>(~b);
  store_from_page(store, std::move(bm));
}

}  // namespace zorbel::sim
