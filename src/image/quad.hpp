// Plane geometry of the frames the front end finds: points, lines fitted
// through an outline, the convex hull and the quadrilateral a frame is.
//
//   corners clockwise on screen (x right, y down):   0 ──── 1
//                                                    │      │
//                                                    3 ──── 2
//   side i runs from corner i to corner i + 1; its inside lies to the right
//   of that direction as the screen shows it (inward normal (-dy, dx)).
#pragma once

#include <array>
#include <vector>

namespace zorbel::bitmap {

struct Pt {
  double x = 0, y = 0;
};

// A quadrilateral by its corners, clockwise on screen.
struct Quad {
  std::array<Pt, 4> c;
};

// A line through `p` along the unit vector `d`.
struct Line {
  Pt p, d;
};

// The convex hull, clockwise on screen, without collinear points.
std::vector<Pt> convex_hull(std::vector<Pt> pts);
// The quadrilateral of largest area whose corners are points of the hull
// (clockwise on screen, as the hull is); false for fewer than four points.
bool largest_quad(const std::vector<Pt>& hull, Quad* q);
// Twice the signed area (positive when clockwise on screen).
double signed_area2(const Quad& q);
// A line through the points by total least squares, refitted twice through
// those within three times the median distance (and at least `tolerance`)
// of the line before: a bulge at the end of a side (a blot over a corner)
// does not tilt it. False for fewer than `min_points` points.
bool robust_line(const std::vector<Pt>& pts, double tolerance, std::size_t min_points, Line* out);
// Where two lines meet; false when they are (nearly) parallel.
bool intersect(const Line& a, const Line& b, Pt* out);
// Distance from p to the segment a..b.
double segment_distance(const Pt& p, const Pt& a, const Pt& b);

}  // namespace zorbel::bitmap
