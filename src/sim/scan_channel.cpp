// The scan channel: a clean page in, a plausible scan out.
//
//   clean page --resample/rotate/stretch/shift--> coverage (0..1 per pixel)
//              --blur--> coverage --threshold--> ink --dot gain or loss-->
//              --speckle--> --scratches--> --blots--> --inversion--> scan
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

enum Stream : uint64_t { kSpeckle = 1, kPaperScratch = 2, kInkScratch = 3, kBlot = 4, kGrayNoise = 5 };

SplitMix64 stream(uint64_t seed, Stream which) {
  SplitMix64 mix{seed ^ (0xD1B54A32D192ED03ull * which)};
  return SplitMix64{mix.next()};
}

struct Geometry {
  int ow = 0, oh = 0;
  double sx = 1, sy = 1;  // total scale per output axis: resampling times stretch
};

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
  const double w = std::round(clean.width * g.sx), h = std::round(clean.height * g.sy);
  if (w > 65536 || h > 65536) return "scan channel: the scan would be larger than 65536 pixels a side";
  // The coverage takes four bytes a pixel: keep it within a gigabyte.
  if (w * h > static_cast<double>(1 << 28)) return "scan channel: the scan would have more than 2^28 pixels";
  g.ow = std::max(1, static_cast<int>(w));
  g.oh = std::max(1, static_cast<int>(h));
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
         g.ow == clean.width && g.oh == clean.height;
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
  const double ox = g.ow / 2.0 + ch.shift_x, oy = g.oh / 2.0 + ch.shift_y;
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
          if (x < 0 || y < 0 || x >= w || y >= h) continue;  // off the clean page: paper
          if (clean.px[static_cast<size_t>(y) * w + static_cast<size_t>(x)]) row[u] += 1.0f;
        }
      }
    }
    for (int u = 0; u < g.ow; ++u) row[u] *= per_sample;
  }
  return cov;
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

}  // namespace

Bitmap simulate(const Bitmap& clean, const ScanChannel& ch, std::string* err) {
  Geometry g;
  if (const char* why = check(clean, ch, &g)) {
    if (err != nullptr) *err = why;
    return Bitmap();
  }
  if (clean.width < 1 || clean.height < 1) return Bitmap();
  std::vector<float> cov = coverage(unpacked(clean), ch, g);
  if (ch.blur > 0) blur(cov, g.ow, g.oh, ch.blur);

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
  return packed(out);
}

GrayScan simulate_gray(const Bitmap& clean, const ScanChannel& ch, const GrayLight& light, std::string* err) {
  Geometry g;
  const char* why = check(clean, ch, &g);
  if (why == nullptr && (light.ink < 0 || light.ink > 255 || light.paper < 0 || light.paper > 255))
    why = "scan channel: ink and paper levels must lie in 0..255";
  if (why == nullptr && !(light.vignette >= 0 && light.vignette <= 1)) why = "scan channel: vignette must lie in 0..1";
  if (why == nullptr && !(light.noise >= 0 && light.noise <= 100)) why = "scan channel: noise must lie in 0..100";
  if (why != nullptr) {
    if (err != nullptr) *err = why;
    return GrayScan{};
  }
  if (clean.width < 1 || clean.height < 1) return GrayScan{};
  std::vector<float> cov = coverage(unpacked(clean), ch, g);
  if (ch.blur > 0) blur(cov, g.ow, g.oh, ch.blur);

  GrayScan out;
  out.width = g.ow;
  out.height = g.oh;
  out.gray.resize(cov.size());
  SplitMix64 rng = stream(ch.seed, kGrayNoise);
  const double cx = g.ow / 2.0, cy = g.oh / 2.0, corner = cx * cx + cy * cy;
  for (int y = 0; y < g.oh; ++y)
    for (int x = 0; x < g.ow; ++x) {
      const size_t i = static_cast<size_t>(y) * g.ow + x;
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double lit = 1.0 - light.vignette * (dx * dx + dy * dy) / corner;
      double v = (light.paper - static_cast<double>(cov[i]) * (light.paper - light.ink)) * lit;
      if (light.noise > 0) {
        // Box and Muller's normal deviate from two uniform ones.
        const double u1 = 1.0 - rng.uniform(), u2 = rng.uniform();
        v += light.noise * std::sqrt(-2.0 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
      }
      if (ch.invert) v = 255.0 - v;
      out.gray[i] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  return out;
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
