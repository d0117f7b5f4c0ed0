// Plane geometry of the frames: hull, largest quadrilateral, robust lines.
#include "quad.hpp"

#include <algorithm>
#include <cmath>

namespace zorbel::bitmap {

namespace {

// Twice the signed area of the triangle o, a, b: positive when o -> a -> b
// turns clockwise on screen (y down).
double cross(const Pt& o, const Pt& a, const Pt& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

double tri_area(const Pt& a, const Pt& b, const Pt& c) { return std::abs(cross(a, b, c)); }

}  // namespace

std::vector<Pt> convex_hull(std::vector<Pt> pts) {
  std::sort(pts.begin(), pts.end(), [](const Pt& a, const Pt& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  pts.erase(std::unique(pts.begin(), pts.end(), [](const Pt& a, const Pt& b) { return a.x == b.x && a.y == b.y; }),
            pts.end());
  if (pts.size() < 3) return pts;
  // Andrew's monotone chain; keeping right turns on screen (cross > 0)
  // walks the hull clockwise as the screen shows it.
  std::vector<Pt> h(2 * pts.size());
  std::size_t k = 0;
  for (const Pt& p : pts) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p) <= 0) --k;
    h[k++] = p;
  }
  for (std::size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
    h[k++] = pts[i];
  }
  h.resize(k - 1);
  return h;
}

// For each diagonal (i, k) the best corner on either side of it; the corner
// between i and k that is farthest from the diagonal only moves forward as
// k does (the hull is convex), so each i costs one pass over the hull.
bool largest_quad(const std::vector<Pt>& hull, Quad* q) {
  const std::size_t n = hull.size();
  if (n < 4) return false;
  auto at = [&](std::size_t i) -> const Pt& { return hull[i % n]; };
  double best = -1;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t j = i + 1, l = i + 3;
    for (std::size_t k = i + 2; k < i + n - 1; ++k) {
      if (j < i + 1) j = i + 1;
      while (j + 1 < k && tri_area(at(i), at(j + 1), at(k)) >= tri_area(at(i), at(j), at(k))) ++j;
      if (l <= k) l = k + 1;
      while (l + 1 < i + n && tri_area(at(k), at(l + 1), at(i)) >= tri_area(at(k), at(l), at(i))) ++l;
      const double a = tri_area(at(i), at(j), at(k)) + tri_area(at(k), at(l), at(i));
      if (a > best) {
        best = a;
        q->c = {at(i), at(j), at(k), at(l)};
      }
    }
  }
  return best > 0;
}

double signed_area2(const Quad& q) {
  double s = 0;
  for (int i = 0; i < 4; ++i) {
    const Pt& a = q.c[static_cast<std::size_t>(i)];
    const Pt& b = q.c[static_cast<std::size_t>((i + 1) % 4)];
    s += a.x * b.y - b.x * a.y;
  }
  return s;
}

namespace {

// Total least squares: the line through the centroid along the principal axis.
bool tls(const std::vector<Pt>& pts, Line* out) {
  if (pts.size() < 2) return false;
  double mx = 0, my = 0;
  for (const Pt& p : pts) mx += p.x, my += p.y;
  mx /= static_cast<double>(pts.size());
  my /= static_cast<double>(pts.size());
  double sxx = 0, syy = 0, sxy = 0;
  for (const Pt& p : pts) {
    const double dx = p.x - mx, dy = p.y - my;
    sxx += dx * dx, syy += dy * dy, sxy += dx * dy;
  }
  const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
  out->p = {mx, my};
  out->d = {std::cos(angle), std::sin(angle)};
  return sxx + syy > 0;
}

double distance(const Line& l, const Pt& p) { return std::abs((p.x - l.p.x) * l.d.y - (p.y - l.p.y) * l.d.x); }

}  // namespace

bool robust_line(const std::vector<Pt>& pts, double tolerance, std::size_t min_points, Line* out) {
  if (pts.size() < std::max<std::size_t>(min_points, 2) || !tls(pts, out)) return false;
  std::vector<Pt> kept;
  std::vector<double> r(pts.size());
  for (int pass = 0; pass < 3; ++pass) {
    for (std::size_t i = 0; i < pts.size(); ++i) r[i] = distance(*out, pts[i]);
    std::vector<double> sorted = r;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double limit = std::max(tolerance, 3 * sorted[sorted.size() / 2]);
    kept.clear();
    for (std::size_t i = 0; i < pts.size(); ++i)
      if (r[i] <= limit) kept.push_back(pts[i]);
    if (kept.size() < std::max<std::size_t>(min_points, 2) || !tls(kept, out)) return false;
  }
  return true;
}

bool intersect(const Line& a, const Line& b, Pt* out) {
  const double det = a.d.x * b.d.y - a.d.y * b.d.x;
  if (std::abs(det) < 1e-6) return false;
  const double t = ((b.p.x - a.p.x) * b.d.y - (b.p.y - a.p.y) * b.d.x) / det;
  *out = {a.p.x + t * a.d.x, a.p.y + t * a.d.y};
  return true;
}

double segment_distance(const Pt& p, const Pt& a, const Pt& b) {
  const double vx = b.x - a.x, vy = b.y - a.y;
  const double len2 = vx * vx + vy * vy;
  double t = len2 > 0 ? ((p.x - a.x) * vx + (p.y - a.y) * vy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  // sqrt rather than hypot: no overflow to guard against at page sizes, and
  // the frame search asks this for every outline point and side.
  const double dx = p.x - (a.x + t * vx), dy = p.y - (a.y + t * vy);
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace zorbel::bitmap
