// The page's turn from its frames: each block's thin bottom edge tells which
// way is up, its top side how far it is turned; the page's turn is what most
// of its blocks say. Where every block is a rectangle turned as the page is,
// the page is turned as a whole; where they are not (a photo from an angle,
// a page that did not lie flat), each block is straightened on its own.
//
//   turn = quarter x 90 + skew, skew in (-45, 45]: the degrees the page was
//   found turned clockwise; the front end turns it back by as much.
#include <algorithm>
#include <cmath>

#include "frames.hpp"

namespace zorbel::bitmap {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A block whose sides stand within this many degrees of the page's turn is
// part of a page turned as a whole; the reader follows a block skewed by
// three degrees itself, so more than this (a keystone of 15 %, a curved
// page) is straightened block by block.
constexpr double kRigid = 1.5;

double wrap180(double a) {
  while (a > 180) a -= 360;
  while (a <= -180) a += 360;
  return a;
}

double angle_of(const Pt& a, const Pt& b) { return std::atan2(b.y - a.y, b.x - a.x) * 180.0 / kPi; }

// The frame labelled anew so that its top side is the one turned nearest to
// `turn`: for a block whose thin edge could not be told, or was told wrong.
void label_by(FrameQuad& fq, double turn) {
  int best = 0;
  double dbest = 1e9;
  for (int k = 0; k < 4; ++k) {
    const double a = angle_of(fq.corner[static_cast<std::size_t>(k)], fq.corner[static_cast<std::size_t>((k + 1) % 4)]);
    const double d = std::abs(wrap180(a - turn));
    if (d < dbest) dbest = d, best = k;
  }
  if (best == 0) return;
  std::array<Pt, 4> c;
  std::array<double, 4> e{};
  for (int k = 0; k < 4; ++k) {
    c[static_cast<std::size_t>(k)] = fq.corner[static_cast<std::size_t>((k + best) % 4)];
    e[static_cast<std::size_t>(k)] = fq.edge_ink[static_cast<std::size_t>((k + best) % 4)];
  }
  fq.corner = c;
  fq.edge_ink = e;
  fq.turn = angle_of(fq.corner[0], fq.corner[1]);
}

// The largest distance of one of the frame's sides from the turn: 0 for a
// rectangle turned by exactly that much.
double side_spread(const FrameQuad& fq, double turn) {
  const auto& c = fq.corner;
  const double sides[4] = {angle_of(c[0], c[1]), angle_of(c[1], c[2]) - 90, angle_of(c[3], c[2]),
                           angle_of(c[0], c[3]) - 90};
  double worst = 0;
  for (double a : sides) worst = std::max(worst, std::abs(wrap180(a - turn)));
  return worst;
}

}  // namespace

Upright plan_upright(PageFrames& pf) {
  Upright up;
  int votes[4] = {0, 0, 0, 0};
  for (const FrameQuad& fq : pf.frames)
    if (fq.thin_bottom) ++votes[((static_cast<int>(std::lround(fq.turn / 90.0)) % 4) + 4) % 4];
  const int q = static_cast<int>(std::max_element(votes, votes + 4) - votes);
  int voted = 0;
  for (int v : votes) voted += v;
  // Most of the blocks whose thin edge shows must agree on the quarter.
  if (votes[q] == 0 || 2 * votes[q] <= voted) return up;
  std::vector<double> skews;
  for (const FrameQuad& fq : pf.frames) {
    if (!fq.thin_bottom) continue;
    const double s = wrap180(fq.turn - 90.0 * q);
    if (std::abs(s) <= 45) skews.push_back(s);
  }
  std::nth_element(skews.begin(), skews.begin() + static_cast<std::ptrdiff_t>(skews.size() / 2), skews.end());
  up.found = true;
  up.quarter = q;
  up.skew = skews[skews.size() / 2];
  const double turn = 90.0 * q + up.skew;
  for (FrameQuad& fq : pf.frames) {
    label_by(fq, turn);
    if (side_spread(fq, turn) > kRigid) up.rigid = false;
  }
  return up;
}

}  // namespace zorbel::bitmap
